"""Every part of jotwick's API, used as a typed host uses it; the type checkers must accept it
with the types that the installed package's stubs give."""

from __future__ import annotations

import pathlib
import tempfile
from typing import List, Optional, Tuple, Union

import jotwick

version: str = jotwick.__version__

with tempfile.TemporaryDirectory() as scratch:
    folder = pathlib.Path(scratch)
    (folder / "scan.bin").write_bytes(b"\x89PNG")

    log = jotwick.Log()
    stored: str = log.set("scan/front", "first page")
    log.set("scan/front", "in place", unique=False)
    log.put_bytes("scan/thumbnail", b"\x89PNG")
    log.put_bytes("scan/raw", bytearray(b"raw"), False)
    log.put_file("scan/image", folder / "scan.bin")
    log.put_file("scan/copy", str(folder / "scan.bin"), unique=True)
    log.save(folder / "log.xml")

    loaded = jotwick.Log()
    loaded.load(str(folder / "log.xml"))
    front: str = loaded.get("scan/front")
    back: Optional[str] = loaded.get("scan/back", required=False)
    thumbnail: bytes = loaded.get_bytes("scan/thumbnail")
    loaded.extract("scan/image", folder / "out.bin")
    texts: List[str] = loaded.text_tags()
    binaries: List[str] = loaded.binary_tags()
    entries: List[jotwick.Entry] = loaded.walk()
    for section, path, depth, kind, value in entries:
        described: str = "%s %s %d %s %s" % (section, path, depth, kind, value)

    try:
        loaded.get_bytes("scan/missing")
    except jotwick.Error as error:
        number: int = error.number
        source: str = error.source
        description: str = error.description

    present: bool = "scan/front" in loaded
    count: int = len(loaded)
    names: List[str] = loaded.children("scan")
    for entry in loaded:
        where: str = entry.path
    for path, item in loaded.items():
        held: Union[str, bytes] = item
    copy = jotwick.Log.from_bytes(loaded.to_bytes())
    copy.remove("scan/front")
    shown: str = repr(copy)
    with jotwick.Log.open(folder / "opened.xml") as opened:
        opened.set("note", "kept on a clean exit")
    with open(folder / "log.xml", "rb") as stream:
        from_stream = jotwick.Log(stream)
    try:
        jotwick.Log(folder / "missing.xml")
    except jotwick.FileNotFound as missing:
        code: Optional[int] = missing.errno
    try:
        copy.get("scan/front")
    except jotwick.TagNotFound:
        pass
    try:
        jotwick.Log.from_bytes(b"<ROOT>")
    except jotwick.LoadError as failure:
        place: Tuple[int, int] = (failure.line, failure.column)
        reason: str = failure.reason

    edits = jotwick.distance("kitten", "sitting")
    counts: Tuple[int, int, int, int] = (edits.edits, edits.modified, edits.inserted, edits.deleted)
    operations: Optional[str] = edits.operations
    by_words: jotwick.Distance = jotwick.distance(["a", "b"], ["a", "c"], words=True)
