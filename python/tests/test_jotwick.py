"""The jotwick module as a Python host uses it."""

import os
import pathlib
import random
import subprocess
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
        assert str(error) == description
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


def test_help_and_stubs_describe_the_api():
    assert "unique" in jotwick.Log.set.__doc__
    assert "required" in jotwick.Log.get.__doc__
    assert jotwick.Error.__doc__ and jotwick.distance.__doc__
    stubs = pathlib.Path(jotwick.__file__).with_name("_jotwick.pyi").read_text()
    for name in ["class Log", "class Error", "def distance", "def walk", "def put_bytes"]:
        assert name in stubs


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
