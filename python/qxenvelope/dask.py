"""Opens columns of envelopes with Dask: each partition goes through Session.open_many on the worker holding it.

    from dask.distributed import Client
    import dask.dataframe as dd
    import qxenvelope as qx
    from qxenvelope.dask import open_column

    client = Client("tcp://scheduler:8786")      # or Client(LocalCluster()) on one machine
    notes = dd.read_parquet("notes/")            # envelopes as bytes, read by the workers
    notes["body"] = open_column(notes["envelope"], qx.Session(key_text))
    notes.drop(columns="envelope").to_parquet("opened/")

open_column sends the session inside the task graph as its key: the key text travels, in clear within the
pickled graph, to the scheduler and every worker, and each task rebuilds the session from it (the key schedule
takes microseconds). Calling open_column is what allows that: the session you pass need not be picklable
(open_column pickles session.with_pickling()). Use TLS (tls:// and a distributed.security.Security) where the
network is not trusted. Missing values (None, NaN) stay missing. The package must be importable on every worker.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal

import pandas

from . import Session

if TYPE_CHECKING:
    import dask.dataframe


def open_partition(envelopes: pandas.Series, session: Session, *,
                   on_error: Literal["raise", "none"] = "raise") -> pandas.Series:
    """Opens a pandas Series of bytes-like envelopes in one call to Session.open_many; the result keeps the
    index and name, holds bytes, and None where a value is missing (or, with on_error="none", fails)."""
    rows = envelopes.tolist()
    missing = envelopes.isna().to_numpy()
    if missing.any():
        opened = iter(session.open_many([r for r, m in zip(rows, missing) if not m], on_error=on_error))
        data = [None if m else next(opened) for m in missing]
    else:
        data = session.open_many(rows, on_error=on_error)
    return pandas.Series(data, index=envelopes.index, name=envelopes.name, dtype=object)


def open_column(envelopes: dask.dataframe.Series, session: Session, *,
                on_error: Literal["raise", "none"] = "raise") -> dask.dataframe.Series:
    """The opened column of a Dask Series of envelopes, lazily: every partition goes through open_partition on
    the worker that holds it. A failure raises qxenvelope.Error (with its .code) from compute().

    The session goes into the task graph pickled, as its key text in clear: calling this allows that."""
    meta = pandas.Series([], name=envelopes.name, dtype=object)
    return envelopes.map_partitions(open_partition, session.with_pickling(), on_error=on_error, meta=meta)
