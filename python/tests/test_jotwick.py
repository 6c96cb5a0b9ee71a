"""The jotwick module as a Python host uses it."""

import errno
import importlib.util
import io
import os
import pathlib
import pydoc
import random
import subprocess
import sys
import threading

import pytest

import jotwick

TRAP = -2147220504  # TrapError, 0x800403E8

TEXTS = [
    ("plain", "first page"),
    ("empty", ""),
    ("cr", "a\rb"),
    ("crlf", "a\r\nb\n"),
    ("tabs", "\t \t"),
    ("non_bmp", "\U0001D11E \U0001F600 \u00e9t\u00e9 \u20ac"),
    ("markup", '<a href="x">&amp;</a>]]>'),
    ("deep/er/tag", "nested"),
]


def all_byte_values():
    return bytes(range(256))


def ten_megabytes():
    return random.Random(13).randbytes(10 << 20)


def test_texts_round_trip_in_memory_and_through_a_saved_log(tmp_path):
    log = jotwick.Log()
    for tag, text in TEXTS:
        log.set(tag, text)
    log.save(tmp_path / "log.xml")  # os.PathLike
    loaded = jotwick.Log()
    loaded.load(str(tmp_path / "log.xml"))  # str
    for tag, text in TEXTS:
        assert log.get(tag) == text, tag
        assert loaded.get(tag) == text, tag
    assert loaded.text_tags() == ["plain", "empty", "cr", "crlf", "tabs", "non_bmp", "markup", "deep"]


def test_an_absent_text_raises_unless_not_required_and_unique_adds_or_replaces():
    log = jotwick.Log()
    assert log.get("missing", required=False) is None
    with pytest.raises(jotwick.Error) as caught:
        log.get("a/b")
    assert (caught.value.number, caught.value.source) == (TRAP, "TRAP")
    assert caught.value.description == "ERROR: GetTextDataEx: Unknown tag: a/b"
    log.set("note", "one")
    log.set("note", "two")
    log.set("note", "three", unique=False)
    assert log.get("note") == "three"
    tags = log.text_tags()
    assert len(tags) == 2 and log.get(tags[1]) == "two"


@pytest.mark.parametrize(
    "value",
    [all_byte_values(), bytearray(b"\x00\xff"), memoryview(b"view"), ten_megabytes()],
    ids=["all_256_values", "bytearray", "memoryview", "ten_megabytes"],
)
def test_bytes_round_trip_through_memory_files_and_saved_logs(tmp_path, value):
    log = jotwick.Log()
    log.put_bytes("scan/value", value)
    assert log.get_bytes("scan/value") == bytes(value)
    log.extract("scan/value", tmp_path / "out.bin")
    assert (tmp_path / "out.bin").read_bytes() == bytes(value)
    log.put_file("copy", tmp_path / "out.bin")
    log.save(tmp_path / "log.xml")
    loaded = jotwick.Log()
    loaded.load(tmp_path / "log.xml")
    assert loaded.get_bytes("scan/value") == bytes(value)
    assert loaded.get_bytes("copy") == bytes(value)
    assert loaded.binary_tags() == ["scan", "copy"]


def test_failures_raise_error_with_number_source_and_the_message(tmp_path):
    log = jotwick.Log()
    missing = str(tmp_path / "missing.bin")
    (tmp_path / "broken.xml").write_text("<ROOT><TEXT_SECTION>")
    cases = [
        (lambda: log.get_bytes("none"), TRAP, "TRAP", "ERROR: GetBinaryBytes: Unknown tag: none"),
        (lambda: log.put_bytes("e", b""), TRAP, "TRAP", "ERROR: SetBinaryBytes: The value is empty: e"),
        (lambda: log.put_file("f", missing), TRAP, "TRAP",
         "ERROR: SetBinaryDataEx: File does not exist: " + missing),
        (lambda: log.extract("none", tmp_path / "x"), TRAP, "TRAP", "ERROR: GetBinaryData: Unknown tag: none"),
        (lambda: log.load(missing), TRAP, "TRAP", "File does not exist: " + missing),
        (lambda: log.load(tmp_path / "broken.xml"), TRAP, "TRAP",
         "Failed loading file: " + str(tmp_path / "broken.xml")),
        (lambda: log.set("a b", "x"), -2147467259, "Jotwick", "ERROR: SetTextDataEx: Invalid element name: 'a b'"),
        (lambda: log.set("bell", "\x07"), -2147467259, "Jotwick",
         "ERROR: SetTextDataEx: The text holds the character U+0007 at position 1, which XML cannot store"),
        (lambda: log.set("lone", "\ud800"), 13, "Jotwick", "Text holds a lone surrogate"),
        (lambda: log.get("\udfff"), 13, "Jotwick", "Text holds a lone surrogate"),
    ]
    for call, number, source, description in cases:
        with pytest.raises(jotwick.Error) as caught:
            call()
        error = caught.value
        assert (error.number, error.source, error.description) == (number, source, description)
        assert str(error).splitlines()[0] == description  # a LoadError adds the place
    assert log.text_tags() == [] and log.binary_tags() == []
    with pytest.raises(TypeError):
        log.set("tag", 5)
    with pytest.raises(TypeError):
        log.put_bytes("tag", "not bytes")



def test_arguments_by_keyword_and_the_calls_python_refuses():
    log = jotwick.Log()
    log.set(text="one", tag="note")
    log.set("note", "two", unique=0)
    assert log.get(tag="note", required=True) == "two"
    assert log.get("absent", False) is None
    refused = [
        lambda: log.set("note"),
        lambda: log.set("note", "x", True, 4),
        lambda: log.set("note", "x", uniq=True),
        lambda: log.set("note", "x", tag="other"),
        lambda: log.set(b"note", "x"),
        lambda: log.get(),
        lambda: log.get("note", required=True, other=1),
        lambda: jotwick.Log.get(5, "note"),
        lambda: jotwick.Log.text_tags(5),
    ]
    for call in refused:
        with pytest.raises(TypeError):
            call()
    assert log.text_tags() == ["note"]


def test_a_log_that_init_never_made_is_refused_not_used():
    bare = jotwick.Log.__new__(jotwick.Log)
    for call in [lambda: bare.set("a", "b"), lambda: bare.get("a"), lambda: bare.text_tags(),
                 lambda: bare.get_bytes("a"), lambda: bare.walk(), lambda: bare.save("never.xml")]:
        with pytest.raises(TypeError, match="not initialised"):
            call()

    class Notes(jotwick.Log):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        Notes()

def test_walk_lists_every_entry_as_tuples():
    log = jotwick.Log()
    log.set("scan/front", "first page")
    log.set("empty", "")
    log.put_bytes("scan/image", all_byte_values())
    assert log.walk() == [
        ("TEXT_SECTION", "scan", 1, "element", ""),
        ("TEXT_SECTION", "scan/front", 2, "text", "first page"),
        ("TEXT_SECTION", "empty", 1, "text", ""),
        ("BINARY_SECTION", "scan", 1, "element", ""),
        ("BINARY_SECTION", "scan/image", 2, "binary", 256),
    ]


@pytest.mark.parametrize(
    "a, b, words, expected",
    [
        ("kitten", "sitting", False, (3, 2, 1, 0, "M...M.I")),
        ("", "ab", False, (2, 0, 2, 0, "II")),
        ("same", "same", False, (0, 0, 0, 0, "....")),
        ("the cat sat", "the dog sat down", True, (2, 1, 1, 0, ".M.I")),
        ("a b", "a b", True, (0, 0, 0, 0, None)),
        (["a", "b", "c"], ["a", "c"], False, (1, 0, 0, 1, ".D.")),
    ],
)
def test_distance_counts_the_edits_and_lists_the_operations(a, b, words, expected):
    result = jotwick.distance(a, b, words=words)
    assert tuple(result) == expected
    assert result.edits == expected[0] and result.operations == expected[4]


def test_distance_refuses_what_it_cannot_compare():
    for a, b in [("text", ["list"]), (["a", 1], ["a"]), (1, 2)]:
        with pytest.raises(TypeError):
            jotwick.distance(a, b)


def test_help_shows_the_real_types_and_the_stubs_describe_the_api():
    page = pydoc.render_doc(jotwick.Log, renderer=pydoc.plaintext)
    for signature in [
        "set(self, tag: str, text: str, unique: bool = True) -> str",
        "get(self, tag: str, required: bool = True) -> str | None",
        "load(self, file: str | os.PathLike[str] | BinaryIO) -> None",
        "put_bytes(self, tag: str, value: bytes | bytearray | memoryview, unique: bool = True) -> str",
        "remove(self, tag: str) -> None",
        "open(path: str | os.PathLike[str]) -> Log",
    ]:
        assert signature in page
    for vague in ["handle", "value: object", "file: object", "::", "PyLog"]:
        assert vague not in page
    assert jotwick.Error.__doc__ and jotwick.distance.__doc__.startswith("distance(a: str")
    stubs = pathlib.Path(jotwick.__file__).with_name("_jotwick.pyi").read_text()
    for name in ["class Log", "class Error", "class TagNotFound", "def distance", "def walk", "def items"]:
        assert name in stubs


MYPY = importlib.util.find_spec("mypy") is not None


@pytest.mark.skipif(not MYPY, reason="mypy is not installed (Debian python3-mypy)")
def test_the_stubs_type_a_host_program(tmp_path):
    (tmp_path / "host.py").write_text(
        "import io\n"
        "import jotwick\n"
        "log = jotwick.Log()\n"
        "stored: str = log.set('a', 'b')\n"
        "text: str = log.get('a')\n"
        "maybe: str | None = log.get('a', required=False)\n"
        "sections = [entry.section for entry in log]\n"
        "values = [value for _, value in log.items()]\n"
        "with jotwick.Log.open('x.xml') as opened:\n"
        "    opened.put_bytes('b', memoryview(b'x'))\n"
        "copy = jotwick.Log.from_bytes(log.to_bytes())\n"
        "log.save(io.BytesIO())\n"
        "try:\n"
        "    log.remove('a')\n"
        "except jotwick.FileError as error:\n"
        "    print(error.errno, error.filename, error.number)\n"
        "wrong: str = log.get('a', required=False)\n"
    )
    stubs = pathlib.Path(jotwick.__file__).with_name("_jotwick.pyi")
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
         "host.py"],
        cwd=tmp_path, env={**os.environ, "MYPYPATH": str(stubs.parent)}, capture_output=True, text=True)
    errors = [line for line in checked.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and errors[0].startswith("host.py:17:"), checked.stdout


TOOL = os.environ.get("JOTWICK_TOOL", "")
needs_tool = pytest.mark.skipif(not TOOL, reason="the jotwick tool is not built")


def tool(*arguments):
    return subprocess.run([TOOL, *map(str, arguments)], check=True, capture_output=True).stdout


@needs_tool
def test_a_log_written_from_python_is_read_by_the_tool(tmp_path):
    log = jotwick.Log()
    log.set("note", TEXTS[5][1] + "\r\n")
    log.put_bytes("scan/image", all_byte_values())
    log.save(tmp_path / "log.xml")
    assert tool("get", tmp_path / "log.xml", "note").decode() == TEXTS[5][1] + "\r\n"
    assert tool("tags", tmp_path / "log.xml", "--binary") == b"scan\n"
    tool("extract", tmp_path / "log.xml", "scan/image", tmp_path / "out.bin")
    assert (tmp_path / "out.bin").read_bytes() == all_byte_values()


@needs_tool
def test_a_log_written_by_the_tool_is_read_from_python(tmp_path):
    (tmp_path / "in.bin").write_bytes(all_byte_values())
    tool("set", tmp_path / "log.xml", "note", "a\rb \U0001F600")
    tool("put", tmp_path / "log.xml", "scan/image", tmp_path / "in.bin")
    log = jotwick.Log()
    log.load(tmp_path / "log.xml")
    assert log.get("note") == "a\rb \U0001F600"
    assert log.get_bytes("scan/image") == all_byte_values()


def test_threads_with_a_log_each_and_threads_sharing_one(tmp_path):
    failures = []

    def own_log(number):
        try:
            log = jotwick.Log()
            value = bytes([number]) * (1 << 20)
            for i in range(50):
                log.set(f"t{number}/n", f"{number}:{i}")
            log.put_bytes("value", value)
            path = tmp_path / f"log{number}.xml"
            log.save(path)
            loaded = jotwick.Log()
            loaded.load(path)
            texts = [entry[4] for entry in loaded.walk() if entry[3] == "text"]
            if texts != [f"{number}:{i}" for i in range(50)] or loaded.get_bytes("value") != value:
                failures.append(number)
        except Exception as error:  # reported below, with the thread's number
            failures.append((number, error))

    shared = jotwick.Log()

    def shared_log(number):
        for i in range(200):
            shared.set("n", f"{number}:{i}")
            shared.put_bytes("b", bytes(100_000))
            shared.get_bytes("b")

    threads = [threading.Thread(target=own_log, args=(n,)) for n in range(8)]
    threads += [threading.Thread(target=shared_log, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(shared.text_tags()) == 800 and len(shared.binary_tags()) == 800


@pytest.fixture
def saved(tmp_path):
    """A log file with a text under scan/front, one under note, and bytes under scan/image."""
    log = jotwick.Log()
    log.set("scan/front", "first page")
    log.set("note", "n")
    log.put_bytes("scan/image", all_byte_values())
    path = tmp_path / "log.xml"
    log.save(path)
    return path


def test_a_log_is_a_container_of_its_entries(saved):
    log = jotwick.Log(saved)
    assert "scan/front" in log and "scan/image" in log and "scan" in log
    assert "scan/back" not in log and "" not in log and 5 not in log and b"note" not in log
    assert len(log) == len(log.walk()) == 5
    entries = list(log)
    assert entries == log.walk()
    assert entries[1] == ("TEXT_SECTION", "scan/front", 2, "text", "first page")
    image = entries[4]
    assert (image.section, image.path, image.depth, image.kind, image.value) == \
        ("BINARY_SECTION", "scan/image", 2, "binary", 256)
    assert isinstance(image, jotwick.Entry) and isinstance(image, tuple)
    assert list(log.items()) == [("scan/front", "first page"), ("note", "n"), ("scan/image", all_byte_values())]
    assert dict(log.items())["note"] == "n"
    assert list(jotwick.Log()) == [] and len(jotwick.Log()) == 0
    assert repr(log) == "<jotwick.Log: 5 entries>"


def test_entries_come_one_at_a_time_and_a_change_meanwhile_is_refused(saved):
    log = jotwick.Log(saved)
    entries = iter(log)
    items = log.items()
    assert next(entries).path == "scan"
    assert next(items) == ("scan/front", "first page")
    log.set("late", "x")
    for iterator in (entries, items):
        with pytest.raises(jotwick.Error, match="The log changed while its entries were being read"):
            next(iterator)
    assert [entry.path for entry in log][-3:] == ["late", "scan", "scan/image"]
    # An iterator keeps its log alive.
    items = jotwick.Log(saved).items()
    assert next(items) == ("scan/front", "first page")


def test_remove_takes_the_entry_with_everything_under_it_from_both_sections(saved):
    log = jotwick.Log(saved)
    assert log.remove("scan") is None
    assert [entry.path for entry in log] == ["note"]
    assert log.children() == ["note"] and log.children(binary=True) == []
    with pytest.raises(jotwick.TagNotFound) as caught:
        log.remove("scan")
    assert isinstance(caught.value, KeyError)
    assert (caught.value.number, caught.value.source, caught.value.description) == \
        (TRAP, "TRAP", "Unknown tag: scan")


def test_children_and_the_tags_that_storing_answers():
    log = jotwick.Log()
    assert [log.set("scan/e", str(i)) for i in range(3)] == ["scan/e", "scan/e.1", "scan/e.1.2"]
    assert log.set("scan/e", "again", unique=False) == "scan/e"
    assert log.put_bytes("e", b"x") == "e" and log.put_bytes("e", bytearray(b"y")) == "e.1"
    assert log.children("scan") == ["e", "e.1", "e.1.2"]
    assert log.children("", binary=True) == ["e", "e.1"] == log.binary_tags()
    with pytest.raises(jotwick.TagNotFound):
        log.children("nothing")


def test_with_open_saves_on_a_clean_exit_and_not_after_an_exception(tmp_path, saved):
    path = tmp_path / "new.xml"
    with jotwick.Log.open(path) as log:
        assert len(log) == 0
        log.set("note", "kept")
        assert not path.exists()
        assert repr(log) == f"<jotwick.Log {str(path)!r}: 1 entry>"
    assert jotwick.Log(path).get("note") == "kept"

    with pytest.raises(RuntimeError):
        with jotwick.Log.open(path) as log:
            log.set("note", "lost")
            raise RuntimeError("no save")
    assert jotwick.Log(path).text_tags() == ["note"]

    with jotwick.Log.open(str(saved)) as log:
        log.remove("note")
    assert "note" not in jotwick.Log(saved) and "scan/front" in jotwick.Log(saved)
    # A plain Log in a with block is only used, never saved.
    with jotwick.Log(saved) as log:
        log.set("more", "x")
    assert "more" not in jotwick.Log(saved)
    with pytest.raises(jotwick.FileError):
        jotwick.Log.open(tmp_path)  # a directory is not taken for a new log


def test_logs_load_from_and_save_to_bytes_and_binary_file_objects(saved):
    data = saved.read_bytes()
    for log in [jotwick.Log.from_bytes(data), jotwick.Log.from_bytes(memoryview(data)),
                jotwick.Log(io.BytesIO(data)), jotwick.Log(saved)]:
        assert log.to_bytes() == data
        assert log.get_bytes("scan/image") == all_byte_values()
    out = io.BytesIO()
    jotwick.Log(saved).save(out)
    assert out.getvalue() == data
    with saved.open("rb") as file:
        log = jotwick.Log()
        log.load(file)
    assert log.get("note") == "n"
    with pytest.raises(TypeError):
        jotwick.Log.from_bytes("not bytes")


def test_a_failed_load_says_where_and_why_and_keeps_the_log(tmp_path):
    broken = tmp_path / "broken.xml"
    broken.write_text("<ROOT>\n<TEXT_SECTION><a>x</b>")
    log = jotwick.Log()
    log.set("kept", "yes")
    for load, path in [(lambda: log.load(broken), str(broken)),
                       (lambda: log.load(io.BytesIO(broken.read_bytes())), None)]:
        with pytest.raises(jotwick.LoadError) as caught:
            load()
        error = caught.value
        assert isinstance(error, ValueError) and isinstance(error, jotwick.Error)
        assert (error.path, error.line, error.column, error.reason) == (path, 2, 21, "mismatched tag")
        assert error.number == TRAP
        assert str(error) == error.description + "\n" + (path or "bytes") + ":2:21: mismatched tag"
    with pytest.raises(jotwick.LoadError) as caught:
        jotwick.Log.from_bytes(b"")
    assert caught.value.description == "Failed loading bytes" and caught.value.reason
    assert log.get("kept") == "yes"


@pytest.mark.parametrize(
    "call, kind, also",
    [
        (lambda log, d: log.get("missing"), jotwick.TagNotFound, KeyError),
        (lambda log, d: log.get_bytes("missing"), jotwick.TagNotFound, KeyError),
        (lambda log, d: log.extract("missing", d / "out"), jotwick.TagNotFound, KeyError),
        (lambda log, d: log.set("a b", "x"), jotwick.InvalidTag, ValueError),
        (lambda log, d: log.set("", "x"), jotwick.InvalidTag, ValueError),
        (lambda log, d: log.put_bytes("1st", b"x"), jotwick.InvalidTag, ValueError),
        (lambda log, d: log.load(d / "missing.xml"), jotwick.FileNotFound, FileNotFoundError),
        (lambda log, d: jotwick.Log(d / "missing.xml"), jotwick.FileNotFound, FileNotFoundError),
        (lambda log, d: log.put_file("f", d / "missing.bin"), jotwick.FileNotFound, FileNotFoundError),
        (lambda log, d: log.save(d / "no" / "log.xml"), jotwick.FileNotFound, FileNotFoundError),
    ],
    ids=["get", "get_bytes", "extract", "blank", "empty", "digit_first", "load", "init", "put_file", "save"],
)
def test_failures_are_the_standard_exceptions_that_fit(tmp_path, call, kind, also):
    log = jotwick.Log()
    with pytest.raises(kind) as caught:
        call(log, tmp_path)
    error = caught.value
    assert isinstance(error, jotwick.Error) and isinstance(error, also)
    assert error.number and error.source and error.description == str(error)
    if isinstance(error, OSError):
        assert error.errno == errno.ENOENT
        assert error.filename.startswith(str(tmp_path)) and error.filename in error.description
    assert log.text_tags() == [] and log.binary_tags() == []
