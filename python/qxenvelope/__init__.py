"""Reads and writes QX envelopes byte for byte as the legacy TBlowfish component did.

seal() and open() key for one call; a Session keys once for many, and may be shared by threads (envelopes of 8 KiB
and more, compression and whole columns are worked on without the GIL). Inputs are any bytes-like objects; keys
are a str (UTF-8), bytes, or a Key. Failures raise qxenvelope.Error, whose .code is the component's error code
(0..12). qxenvelope.dask opens columns of envelopes on a Dask cluster.
"""

from ._qxenvelope import EnvelopeInfo, Error, Key, Session, __version__, inspect, open, seal

__all__ = ["EnvelopeInfo", "Error", "Key", "Session", "__version__", "inspect", "open", "seal"]
