# Bytes-like parameters are typeshed's ReadableBuffer: with mypy 1.0's typeshed a union of bytes, bytearray,
# memoryview, array, mmap and ctypes objects; with later ones the buffer protocol (numpy arrays too). str is
# neither. typing_extensions.Buffer would be the same later on, but older typing_extensions lack it, and mypy then
# made every such parameter Any.
from typing import Iterable, Literal, Optional, Union, final

from _typeshed import ReadableBuffer

_KeyLike = Union[str, ReadableBuffer, Key]
__version__: str
__all__ = [
    "CannotTellWhichKey",
    "EnvelopeInfo",
    "Error",
    "Key",
    "KeyRing",
    "MalformedEnvelope",
    "Session",
    "WrongKeyOrDamaged",
    "seal",
]

class Error(Exception):
    """A failure of the component; .code is its error code (0..12)."""

    code: int

class MalformedEnvelope(Error):
    """The envelope's structure is not readable (codes 4, 5, 6, 7), whatever the key."""

class WrongKeyOrDamaged(Error):
    """The envelope does not open with this key (codes 8, 12): the key is wrong or the body damaged."""

class CannotTellWhichKey(Error):
    """Several keys of a KeyRing could have written the envelope and nothing in it says which; .code is -1."""

@final
class Key:
    """How envelopes are keyed. Not hashable; == compares kind and key text. A Key refuses to be pickled unless
    made with picklable=True (or with_pickling()): its pickle holds the key text in clear."""

    @staticmethod
    def text(key_text: Union[str, ReadableBuffer], *, until_zero: bool = ..., picklable: bool = ...) -> Key: ...
    @staticmethod
    def default(*, picklable: bool = ...) -> Key: ...
    @staticmethod
    def unkeyed(*, picklable: bool = ...) -> Key: ...
    @property
    def is_unkeyed(self) -> bool: ...
    @property
    def picklable(self) -> bool: ...
    def with_pickling(self) -> Key: ...
    def __eq__(self, other: object) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    def __copy__(self) -> Key: ...
    def __deepcopy__(self, memo: object) -> Key: ...

@final
class Session:
    """A key scheduled once for many envelopes. A Session refuses to be pickled unless made with picklable=True
    (or with_pickling()): its pickle holds the key text in clear."""

    def __init__(self, key: _KeyLike, *, picklable: bool = ...) -> None: ...
    def seal(self, data: ReadableBuffer, *, checksum: bool = ..., compress: bool = ...) -> bytes: ...
    def open(self, envelope: ReadableBuffer, *, text: bool = ...) -> bytes: ...
    def open_many(
        self,
        envelopes: Iterable[Optional[ReadableBuffer]],
        *,
        on_error: Literal["raise", "none"] = ...,
        text: bool = ...,
    ) -> list[Optional[bytes]]: ...
    @property
    def picklable(self) -> bool: ...
    def with_pickling(self) -> Session: ...
    def __copy__(self) -> Session: ...
    def __deepcopy__(self, memo: object) -> Session: ...

@final
class KeyRing:
    """Several keys, each scheduled once; each envelope is opened by the key that wrote it, never by a guess.
    Never pickled: it would carry every key text in clear."""

    def __init__(self, keys: Iterable[_KeyLike]) -> None: ...
    def __len__(self) -> int: ...
    def open(self, envelope: ReadableBuffer, *, text: bool = ...) -> tuple[bytes, int]: ...
    def check(self, envelope: ReadableBuffer) -> tuple[int, Literal["checksum", "only inflater", "only key"]]: ...
    def open_many(
        self,
        envelopes: Iterable[Optional[ReadableBuffer]],
        *,
        on_error: Literal["raise", "none"] = ...,
        text: bool = ...,
    ) -> list[Optional[tuple[bytes, int]]]: ...

@final
class EnvelopeInfo:
    @property
    def envelope_length(self) -> int: ...
    @property
    def header_complete(self) -> bool: ...
    @property
    def magic_ok(self) -> bool: ...
    @property
    def version(self) -> int: ...
    @property
    def data_length(self) -> int: ...
    @property
    def checksum(self) -> int: ...
    @property
    def marker(self) -> int: ...
    @property
    def body_length(self) -> int: ...
    @property
    def structure_code(self) -> int: ...
    @property
    def structure_ok(self) -> bool: ...
    @property
    def has_checksum(self) -> bool: ...
    @property
    def compressed(self) -> bool: ...

def seal(data: ReadableBuffer, key: _KeyLike, *, checksum: bool = ..., compress: bool = ...) -> bytes: ...
def open(envelope: ReadableBuffer, key: _KeyLike, *, text: bool = ...) -> bytes: ...
def inspect(envelope: ReadableBuffer) -> EnvelopeInfo: ...
