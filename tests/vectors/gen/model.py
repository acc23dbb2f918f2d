"""The cipher and the envelope format in plain Python, written from their description: a second implementation,
slow and simple, whose only job is to give the known answers in tests/vectors.

It never imports or calls the library. The initial tables come from tools/gen_pi_tables.py, which derives them
from pi with exact integer arithmetic; the CRC table is computed from its polynomial.
"""
import functools
import pathlib
import struct
import sys
import zlib

MASK = 0xFFFFFFFF
ROUNDS = 16
P_WORDS = ROUNDS + 2
BOX_WORDS = 256
MAX_KEY = 56
FACTORY_KEY = b"5820316497"  # the component's Key after construction

# XORed into the second word of each enciphered block.
BLOCK_WORD_KEY = 1801976  # 0x001B7EF8

HEADER_SIZE = 28
MAGIC = b"QX\0"
VERSION = 5
PLAIN_MARKER = -1
DEFAULT_LEVEL = 6  # zlib's Z_DEFAULT_COMPRESSION

CRC_POLY = 0x1021
# Stored checksums were computed with this one entry differing from the true CRC-16 table; keep it.
CRC_QUIRK_INDEX = 0x51
CRC_QUIRK_VALUE = 0x4ADA

_ROOT = pathlib.Path(__file__).resolve().parents[3]


@functools.cache
def initial_words() -> list[int]:
    """P[0..17], then S0..S3: the first 1042 words of the hex fraction of pi, from the table generator."""
    sys.path.insert(0, str(_ROOT / "tools"))
    try:
        import gen_pi_tables
    finally:
        sys.path.pop(0)
    return gen_pi_tables.pi_fraction_words(P_WORDS + 4 * BOX_WORDS)


class KeyState:
    """P-array and four S-boxes. A fresh component's state is all zero; see initial() and from_key()."""

    def __init__(self) -> None:
        self.p = [0] * P_WORDS
        self.s = [[0] * BOX_WORDS for _ in range(4)]

    @classmethod
    def zero(cls) -> "KeyState":
        return cls()

    @classmethod
    def initial(cls) -> "KeyState":
        ks = cls()
        words = initial_words()
        ks.p = words[:P_WORDS]
        ks.s = [words[P_WORDS + BOX_WORDS * b:P_WORDS + BOX_WORDS * (b + 1)] for b in range(4)]
        return ks

    @classmethod
    def from_key(cls, text: bytes) -> "KeyState":
        """The key schedule of a key text (the bytes before its first zero byte)."""
        text = text.split(b"\0", 1)[0]
        if len(text) > MAX_KEY:
            raise ValueError("key text longer than 56 bytes")
        ks = cls.initial()
        # The cycle includes the terminating zero byte: len + 1 bytes, most significant byte of each word first.
        cycle = text + b"\0"
        j = 0
        for i in range(P_WORDS):
            w = 0
            for _ in range(4):
                w = (w << 8) | cycle[j]
                j = (j + 1) % len(cycle)
            ks.p[i] ^= w
        # The pair carries on through every encipherment, each using the entries written before it.
        left = right = 0
        for i in range(0, P_WORDS, 2):
            left, right = ks.encipher(left, right)
            ks.p[i], ks.p[i + 1] = left, right
        for box in ks.s:
            for j in range(0, BOX_WORDS, 2):
                left, right = ks.encipher(left, right)
                box[j], box[j + 1] = left, right
        return ks

    def f(self, x: int) -> int:
        # Boxes in reverse byte order from published Blowfish; S2 and S0 enter reduced modulo 232 (decimal).
        a, b, c, d = x >> 24, (x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF
        s0, s1, s2, s3 = self.s
        t = (s2[b] % 232 + s3[a]) & MASK
        t ^= s1[c]
        return (t + s0[d] % 232) & MASK

    def encipher(self, left: int, right: int) -> tuple[int, int]:
        p = self.p
        for i in range(0, ROUNDS, 2):
            left ^= p[i]
            right ^= self.f(left)
            right ^= p[i + 1]
            left ^= self.f(right)
        return right ^ p[17], left ^ p[16]

    def decipher(self, left: int, right: int) -> tuple[int, int]:
        p = self.p
        for i in range(P_WORDS - 1, 1, -2):
            left ^= p[i]
            right ^= self.f(left)
            right ^= p[i - 1]
            left ^= self.f(right)
        return right ^ p[0], left ^ p[1]


def encipher_body(ks: KeyState, plain: bytes) -> bytes:
    """Independent 8-byte blocks: (L, R) little-endian, enciphered, stored as L' ^ R' and L' ^ BLOCK_WORD_KEY."""
    if len(plain) % 8:
        raise ValueError("a body is a whole number of 8-byte blocks")
    out = bytearray()
    for at in range(0, len(plain), 8):
        left, right = ks.encipher(*struct.unpack_from("<II", plain, at))
        out += struct.pack("<II", left ^ right, left ^ BLOCK_WORD_KEY)
    return bytes(out)


def decipher_body(ks: KeyState, body: bytes) -> bytes:
    out = bytearray()
    for at in range(0, len(body), 8):
        a, b = struct.unpack_from("<II", body, at)
        left = b ^ BLOCK_WORD_KEY
        out += struct.pack("<II", *ks.decipher(left, a ^ left))
    return bytes(out)


def crc_table() -> list[int]:
    table = []
    for i in range(256):
        r = i << 8
        for _ in range(8):
            r = ((r << 1) ^ CRC_POLY) if r & 0x8000 else r << 1
        table.append(r & 0xFFFF)
    table[CRC_QUIRK_INDEX] = CRC_QUIRK_VALUE
    return table


_CRC_TABLE = crc_table()


def crc_registers(data: bytes) -> list[int]:
    """The CRC-16 register after each byte."""
    crc = 0
    registers = []
    for byte in data:
        crc = ((crc << 8) & 0xFFFF) ^ _CRC_TABLE[(crc >> 8) ^ byte]
        registers.append(crc)
    return registers


def summed_crc(data: bytes) -> int:
    """Not the CRC of the data: the sum of the register's values after every byte, modulo 2^32."""
    return sum(crc_registers(data)) & MASK


def padded(data: bytes) -> bytes:
    return data + bytes(-len(data) % 8)


def compressed_body(plain: bytes) -> tuple[bytes, int] | None:
    """The zlib stream of the zero-filled data with filler up to a multiple of 8 and the filler count, or None
    when that is not shorter than the plain body. The filler's content is never read; zero bytes here."""
    stream = zlib.compress(plain, DEFAULT_LEVEL)
    filler = -len(stream) % 8
    if len(stream) + filler >= len(plain):
        return None
    return stream + bytes(filler), filler


# Magic, data length, version, checksum, marker; the reserved bytes (3, 9..11, 20..27) are written as zero.
_HEADER = struct.Struct("<3sxIB3xIi8x")
assert _HEADER.size == HEADER_SIZE


def header(length: int, checksum: int, marker: int) -> bytes:
    return _HEADER.pack(MAGIC, length, VERSION, checksum, marker)


def seal(ks: KeyState, data: bytes, checksum: bool = False, compression: bool = False) -> bytes:
    """The envelope of data under a key state, as the writer makes it. The checksum covers the data itself,
    without zero fill, and is taken before compression."""
    plain = padded(data)
    marker = PLAIN_MARKER
    if compression:
        compressed = compressed_body(plain)
        if compressed is not None:
            plain, marker = compressed
    total = summed_crc(data) if checksum else 0
    return header(len(data), total, marker) + encipher_body(ks, plain)
