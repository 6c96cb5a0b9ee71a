"""Jotwick's tagged data log and the edit distance of two texts."""

import os
from types import TracebackType
from typing import BinaryIO, Iterator, Literal, NamedTuple, Sequence, Union, overload

from _typeshed import ReadableBuffer

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_File = Union[_Path, BinaryIO]

class Error(Exception):
    """A failure of the log: its number, source and description."""

    number: int
    source: str
    description: str
    def __init__(self, number: int, source: str, description: str) -> None: ...

class TagNotFound(Error, KeyError):
    """There is no entry at the tag (also a KeyError)."""

class InvalidTag(Error, ValueError):
    """A tag that names no element a log can hold (also a ValueError)."""

class LoadError(Error, ValueError):
    """A log that did not load: where and why (also a ValueError)."""

    path: str | None
    line: int
    column: int
    reason: str
    message: str
    def __init__(
        self,
        number: int,
        source: str,
        description: str,
        path: str | None = None,
        line: int = 0,
        column: int = 0,
        reason: str = "",
        message: str | None = None,
    ) -> None: ...

class FileError(Error, OSError):
    """A file that could not be read or written (also an OSError with errno and filename)."""

    def __init__(
        self, number: int, source: str, description: str, errno: int | None = None, filename: str | None = None
    ) -> None: ...

class FileNotFound(FileError, FileNotFoundError):
    """A file that is not there (also a FileNotFoundError)."""

class Distance(NamedTuple):
    """The edits that turn one sequence into another."""

    edits: int
    modified: int
    inserted: int
    deleted: int
    operations: str | None

class Entry(tuple[str, str, int, str, Union[str, int]]):
    """One element of a log: (section, path, depth, kind, value)."""

    @property
    def section(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def depth(self) -> int: ...
    @property
    def kind(self) -> str: ...
    @property
    def value(self) -> str | int: ...

class Log:
    """A tagged data log: texts and bytes under "/"-separated tags."""

    def __init__(self, file: _File | None = None) -> None: ...
    @staticmethod
    def open(path: _Path) -> Log:
        """The log at path (loaded when it exists), saved when a with block ends cleanly."""
    @staticmethod
    def from_bytes(data: ReadableBuffer) -> Log:
        """The log that data, the bytes of a log file, holds."""
    def __enter__(self) -> Log: ...
    def __exit__(
        self,
        exception_type: type[BaseException] | None,
        exception: BaseException | None,
        traceback: TracebackType | None,
    ) -> bool: ...
    def load(self, file: _File) -> None:
        """Replaces the log by the file's (a path or a binary file object); on failure the log is unchanged."""
    def save(self, file: _File) -> None:
        """Writes the log to the file, replacing it atomically, or to a binary file object."""
    def to_bytes(self) -> bytes:
        """The bytes that save writes to a file."""
    def set(self, tag: str, text: str, unique: bool = True) -> str:
        """Stores text under tag: a unique name, or in place when unique is False; answers the tag stored."""
    @overload
    def get(self, tag: str, required: Literal[True] = True) -> str:
        """The text at tag; raises TagNotFound when absent."""
    @overload
    def get(self, tag: str, required: bool) -> str | None:
        """The text at tag; None when absent and not required."""
    def put_bytes(self, tag: str, value: ReadableBuffer, unique: bool = True) -> str:
        """Stores the bytes of value (at least one) under tag, unique or in place; answers the tag stored."""
    def get_bytes(self, tag: str) -> bytes:
        """The bytes stored at tag; raises TagNotFound when there are none."""
    def put_file(self, tag: str, file: _Path, unique: bool = True) -> str:
        """Stores the bytes of the file (not empty) under tag, unique or in place; answers the tag stored."""
    def extract(self, tag: str, file: _Path) -> None:
        """Writes the bytes stored at tag to the file, replacing it atomically."""
    def remove(self, tag: str) -> None:
        """Removes the entry at tag with everything under it; raises TagNotFound when there is none."""
    def children(self, tag: str = "", binary: bool = False) -> list[str]:
        """The names under tag in the text (binary) section, in order."""
    def text_tags(self) -> list[str]:
        """The names at the top of the text section, in order."""
    def binary_tags(self) -> list[str]:
        """The names at the top of the binary section, in order."""
    def walk(self) -> list[Entry]:
        """Every element inside the sections: (section, path, depth, kind, value)."""
    def __iter__(self) -> Iterator[Entry]:
        """The entries that walk lists, one at a time."""
    def items(self) -> Iterator[tuple[str, str | bytes]]:
        """(path, value) for every text and binary entry, one at a time."""
    def __len__(self) -> int:
        """The number of entries that walk lists."""
    def __contains__(self, tag: object) -> bool:
        """True when either section holds an entry at tag."""

def distance(a: str | Sequence[str], b: str | Sequence[str], words: bool = False) -> Distance:
    """The edits that turn a into b: characters, words (words=True) or list items."""
