"""The Dask recipe (qxenvelope.dask) on a LocalCluster of two worker processes, against the same column opened in
one process and against the data that was sealed."""

import logging
import math
import random

import pytest

pandas = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("dask.distributed")

import qxenvelope as qx  # noqa: E402
from qxenvelope.dask import open_column, open_partition  # noqa: E402

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

# Long enough for two worker processes to start on a busy CI machine, short enough that a hang fails the run.
TIMEOUT = 120


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  host="127.0.0.1", silence_logs=logging.ERROR,
                                  local_directory=str(tmp_path_factory.mktemp("dask"))) as cluster, \
            distributed.Client(cluster, timeout=TIMEOUT) as client:
        client.wait_for_workers(2, timeout=TIMEOUT)
        yield client


def column(session, rows):
    """Sealed rows of assorted sizes and options, a missing value every so often, indexed by an id."""
    r = random.Random(11)
    data, envelopes = [], []
    for i in range(rows):
        if i % 97 == 5:
            data.append(None)
            envelopes.append(None if i % 2 else math.nan)
            continue
        d = r.randbytes(r.choice([0, 1, 8, 100, 1024, 9000]))
        data.append(d)
        envelopes.append(session.seal(d, checksum=i % 3 == 0, compress=i % 5 == 0))
    index = pandas.Index(range(1000, 1000 + rows), name="id")
    return (pandas.Series(data, index=index, name="body", dtype=object),
            pandas.Series(envelopes, index=index, name="body", dtype=object))


@pytest.mark.parametrize("key", ["migration key", qx.Key.unkeyed()])
def test_two_workers_open_what_one_process_opens(client, key):
    session = qx.Session(key)
    assert not session.picklable  # open_column allows pickling it into the task graph itself
    data, envelopes = column(session, 4000)

    in_one_process = open_partition(envelopes, session)
    pandas.testing.assert_series_equal(in_one_process, data)

    with distributed.get_task_stream(client) as tasks:
        spread = client.compute(open_column(dd.from_pandas(envelopes, npartitions=8), session))
        on_workers = spread.result(timeout=TIMEOUT)
    pandas.testing.assert_series_equal(on_workers, in_one_process)
    assert len({t["worker"] for t in tasks.data}) == 2


@pytest.mark.parametrize("on_error", ["raise", "none"])
def test_a_bad_envelope_on_a_worker(client, on_error):
    session = qx.Session("right key")
    _, envelopes = column(session, 400)
    damaged = qx.Session("wrong key").seal(b"sealed under another key", checksum=True)
    envelopes.iloc[321] = damaged
    opened = client.compute(open_column(dd.from_pandas(envelopes, npartitions=4), session, on_error=on_error))
    if on_error == "raise":
        with pytest.raises(qx.Error) as caught:
            opened.result(timeout=TIMEOUT)
        assert caught.value.code == 8
    else:
        result = opened.result(timeout=TIMEOUT)
        expected = open_partition(envelopes, session, on_error="none")
        pandas.testing.assert_series_equal(result, expected)
        assert result.iloc[321] is None and result.iloc[320] is not None
