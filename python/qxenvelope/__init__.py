"""Reads and writes QX envelopes byte for byte as the legacy TBlowfish component did.

seal() and open() key for one call; a Session keys once for many, and may be shared by threads (envelopes of 8 KiB
and more, compression and whole columns are worked on without the GIL). Inputs are any bytes-like objects; keys
are a str (UTF-8), bytes, or a Key. Failures raise qxenvelope.Error, whose .code is the component's error code
(0..12); opening raises its subclasses MalformedEnvelope (the envelope's structure) and WrongKeyOrDamaged (checksum
or decompression: the key is wrong or the body damaged). qxenvelope.dask opens columns of envelopes on a Dask
cluster. A KeyRing holds several keys and opens each envelope with the one that wrote it, never by a guess
(CannotTellWhichKey otherwise).

Keys and sessions refuse to be pickled unless made with picklable=True (or with_pickling()): a pickle holds the
key text in clear, and copy, caches, multiprocessing and Dask pickle without being asked.

`from qxenvelope import *` leaves out open and inspect, which would hide the built-in open and the module
inspect: call them as qxenvelope.open and qxenvelope.inspect.
"""


def _refuse_subinterpreters() -> None:
    # The extension refuses a first import in a subinterpreter itself; after one in the main interpreter, Python
    # hands a subinterpreter a copy of the extension module without asking it, so this asks here.
    try:
        import _xxsubinterpreters as interpreters
    except ImportError:
        return
    if interpreters.get_current() != interpreters.get_main():
        raise ImportError("qxenvelope cannot be imported in a subinterpreter (pybind11 keeps one state per process); "
                          "import it in the main interpreter")


_refuse_subinterpreters()

from ._qxenvelope import (  # noqa: E402
    CannotTellWhichKey,
    EnvelopeInfo,
    Error,
    Key,
    KeyRing,
    MalformedEnvelope,
    Session,
    WrongKeyOrDamaged,
    __version__,
    inspect,
    open,
    seal,
)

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
