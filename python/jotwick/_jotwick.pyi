"""Jotwick's tagged data log and the edit distance of two texts."""

import os
from typing import NamedTuple, Sequence, Union

from typing_extensions import Buffer

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class Error(Exception):
    """A failure of the log: its number, source and description."""

    number: int
    source: str
    description: str
    def __init__(self, number: int, source: str, description: str) -> None: ...

class Distance(NamedTuple):
    """The edits that turn one sequence into another."""

    edits: int
    modified: int
    inserted: int
    deleted: int
    operations: str | None

class Log:
    """A tagged data log: texts and bytes under "/"-separated tags."""

    def __init__(self) -> None: ...
    def load(self, file: _Path) -> None:
        """Replaces the log by the XML file's; on failure the log is unchanged."""
    def save(self, file: _Path) -> None:
        """Writes the log to the file, replacing it atomically."""
    def set(self, tag: str, text: str, unique: bool = True) -> None:
        """Stores text under tag: a unique name, or in place when unique is False."""
    def get(self, tag: str, required: bool = True) -> str | None:
        """The text at tag; raises Error when absent, or answers None when not required."""
    def put_bytes(self, tag: str, value: Buffer, unique: bool = True) -> None:
        """Stores the bytes of value (at least one) under tag, unique or in place."""
    def get_bytes(self, tag: str) -> bytes:
        """The bytes stored at tag; raises Error when there are none."""
    def put_file(self, tag: str, file: _Path, unique: bool = True) -> None:
        """Stores the bytes of the file (not empty) under tag, unique or in place."""
    def extract(self, tag: str, file: _Path) -> None:
        """Writes the bytes stored at tag to the file, replacing it atomically."""
    def text_tags(self) -> list[str]:
        """The names at the top of the text section, in order."""
    def binary_tags(self) -> list[str]:
        """The names at the top of the binary section, in order."""
    def walk(self) -> list[tuple[str, str, int, str, str | int]]:
        """Every element inside the sections: (section, path, depth, kind, value)."""

def distance(a: str | Sequence[str], b: str | Sequence[str], words: bool = False) -> Distance:
    """The edits that turn a into b: characters, words (words=True) or list items."""
