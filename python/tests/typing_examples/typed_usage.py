"""Typed use of qxenvelope that mypy --strict must accept: every bytes-like input form and what comes back."""

import array
import copy
from typing import Optional

import qxenvelope as qx
from qxenvelope import MalformedEnvelope, WrongKeyOrDamaged


def round_trip(key_text: str, data: bytes) -> bytes:
    session = qx.Session(key_text)
    envelope: bytes = session.seal(data, checksum=True, compress=True)
    return session.open(envelope, text=False)


def every_input_form(session: qx.Session) -> list[bytes]:
    envelope = session.seal(bytearray(b"a"))
    return [
        session.open(envelope),
        session.open(bytearray(envelope)),
        session.open(memoryview(envelope)[0:]),
        session.open(array.array("B", envelope)),
        qx.open(envelope, b"key as bytes"),
        qx.open(envelope, qx.Key.text("k", until_zero=True)),
        qx.seal(memoryview(b"data"), qx.Key.default(), checksum=True),
    ]


def column(session: qx.Session, envelopes: list[Optional[bytes]]) -> list[bytes]:
    opened: list[Optional[bytes]] = session.open_many(envelopes, on_error="none", text=True)
    return [d for d in opened if d is not None]


def failures(envelope: bytes) -> str:
    try:
        qx.open(envelope, "k")
    except MalformedEnvelope as e:
        return f"malformed {e.code}"
    except WrongKeyOrDamaged as e:
        return f"wrong key {e.code}"
    except qx.Error as e:
        return str(e.code)
    return "opened"


def header(envelope: bytes) -> tuple[int, bool, bool]:
    info: qx.EnvelopeInfo = qx.inspect(envelope)
    return info.data_length, info.structure_ok, info.compressed


def keys() -> bool:
    key = qx.Key.unkeyed(picklable=True)
    shipped: qx.Session = qx.Session(key).with_pickling()
    same: qx.Key = copy.copy(key)
    return key == same and shipped.picklable and key.with_pickling().picklable and not key.is_unkeyed


def ring(envelopes: list[bytes]) -> list[int]:
    keys = qx.KeyRing(["first key", b"second key", qx.Key.default()])
    data, index = keys.open(envelopes[0])
    which, rule = keys.check(envelopes[0])
    opened = [r[1] for r in keys.open_many(envelopes, on_error="none") if r is not None]
    return [len(data), index, which, len(rule), len(keys)] + opened
