"""qxenvelope from Python: round trips across languages, errors with their codes, the known envelopes, bytes-like
inputs, threads, pickling of sessions and keys, and the column helper."""

import os
import pickle
import subprocess
import threading

import pytest

import qxenvelope as qx

DEFAULT_KEY_ENVELOPE = bytes.fromhex(
    "515800000d000000050000005cbf0700ffffffff0000000000000000187715ea05a9fd8bf556eb2388076ecd"
)


def test_known_envelope_byte_for_byte():
    assert qx.seal(b"Hello, world!", qx.Key.default(), checksum=True) == DEFAULT_KEY_ENVELOPE
    assert qx.open(DEFAULT_KEY_ENVELOPE, qx.Key.default()) == b"Hello, world!"
    assert qx.open(DEFAULT_KEY_ENVELOPE, "5820316497", text=True) == b"Hello, world!\0"


@pytest.mark.parametrize("key", ["a str key", b"a bytes key", qx.Key.text("k"), qx.Key.default(), qx.Key.unkeyed()])
@pytest.mark.parametrize("checksum", [False, True])
@pytest.mark.parametrize("compress", [False, True])
def test_round_trip_every_key_form_and_option(key, checksum, compress):
    data = b"a record worth keeping, " * 100
    session = qx.Session(key)
    envelope = session.seal(data, checksum=checksum, compress=compress)
    assert session.open(envelope) == data
    assert qx.open(envelope, key) == data
    assert qx.seal(data, key, checksum=checksum, compress=compress) == envelope


def test_bytes_like_inputs_without_str():
    session = qx.Session("views")
    expected = session.seal(b"column value")
    assert session.seal(bytearray(b"column value")) == expected
    assert session.seal(memoryview(b"xxcolumn valuexx")[2:-2]) == expected
    with pytest.raises(TypeError):
        session.seal("text is not bytes")


def test_numpy_arrays():
    numpy = pytest.importorskip("numpy")
    session = qx.Session("views")
    assert session.seal(numpy.frombuffer(b"column value", dtype=numpy.uint8)) == session.seal(b"column value")


@pytest.mark.parametrize(
    "envelope, code",
    [
        (b"QX", 4),
        (b"QY\0" + bytes(25), 5),
        (DEFAULT_KEY_ENVELOPE[:8] + b"\x04" + DEFAULT_KEY_ENVELOPE[9:], 7),
        (bytes(51229), 6),
    ],
)
def test_errors_carry_the_component_codes(envelope, code):
    with pytest.raises(qx.Error) as caught:
        qx.open(envelope, qx.Key.default())
    assert caught.value.code == code
    assert str(caught.value)


def test_wrong_key_and_limits():
    sealed = qx.seal(b"data", "right", checksum=True)
    with pytest.raises(qx.Error, match="checksum mismatch") as caught:
        qx.open(sealed, "wrong")
    assert caught.value.code == 8
    with pytest.raises(qx.Error) as too_long:
        qx.seal(bytes(51201), "k")
    assert too_long.value.code == 6
    with pytest.raises(qx.Error) as long_key:
        qx.Session("k" * 57)
    assert long_key.value.code == 1


def test_inspect_reads_the_header():
    info = qx.inspect(DEFAULT_KEY_ENVELOPE)
    assert info.structure_ok and info.has_checksum and not info.compressed
    assert (info.data_length, info.version, info.structure_code) == (13, 5, 0)
    assert qx.inspect(b"QX").structure_code == 4


def test_sessions_and_keys_pickle_as_their_key():
    session = qx.Session("shipped to workers")
    envelope = session.seal(b"x" * 1000, compress=True)
    clone = pickle.loads(pickle.dumps(session))
    assert clone.open(envelope) == b"x" * 1000
    assert pickle.loads(pickle.dumps(qx.Key.unkeyed())).is_unkeyed


def test_open_many_and_threads():
    session = qx.Session("column")
    column = [session.seal(f"row {i}".encode(), checksum=True) for i in range(2000)]
    assert session.open_many(column) == [f"row {i}".encode() for i in range(2000)]
    broken = column[:3] + [b"not an envelope"]
    assert session.open_many(broken, on_error="none")[3] is None
    with pytest.raises(qx.Error):
        session.open_many(broken)

    results = {}

    def work(n):
        results[n] = [session.open(e) for e in column]

    threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == results[0] for r in results.values())


SIZES = [0, 1, 7, 8, 1024, 8191, 8192, 51200]  # empty, one byte, either side of a block, and of where the GIL is let go


@pytest.mark.parametrize("item", [bytes, bytearray, lambda e: memoryview(b"<<" + e + b">>")[2:-2]],
                         ids=["bytes", "bytearray", "memoryview"])
@pytest.mark.parametrize("container", [list, tuple, iter], ids=["list", "tuple", "iterator"])
def test_open_and_open_many_of_every_size_and_input_form(item, container):
    session = qx.Session("sizes")
    data = [bytes(range(256)) * (n // 256) + bytes(range(n % 256)) for n in SIZES]
    envelopes = [session.seal(d, checksum=True, compress=i % 2 == 1) for i, d in enumerate(data)]
    assert session.open_many(container([item(e) for e in envelopes])) == data
    assert [session.open(item(e)) for e in envelopes] == data
    assert [session.open(item(e), text=True) for e in envelopes] == [d + b"\0" for d in data]


@pytest.mark.parametrize("bad", [[0], [5], [9], [0, 5, 9], list(range(10))])
def test_open_many_failures_in_place(bad):
    session = qx.Session("column")
    column = [session.seal(b"row %d" % i * 300, checksum=True) for i in range(10)]
    damage = [(b"QX", 4), (qx.seal(b"other key", "other", checksum=True), 8), (b"QY\0" + bytes(25), 5)]
    for i in bad:
        column[i] = damage[i % 3][0]
    opened = session.open_many(column, on_error="none")
    assert [i for i, d in enumerate(opened) if d is None] == bad
    assert all(opened[i] == b"row %d" % i * 300 for i in range(10) if i not in bad)
    with pytest.raises(qx.Error) as caught:
        session.open_many(column)
    assert caught.value.code == damage[bad[0] % 3][1]  # the first failure's
    with pytest.raises(ValueError):
        session.open_many(column, on_error="skip")
    with pytest.raises(TypeError):
        session.open_many(["not bytes"])


def test_open_many_while_another_thread_rewrites_the_list():
    # The column is opened without the GIL; the caller's list may change (and drop its items) meanwhile.
    session = qx.Session("shared list")
    first = [session.seal(bytes([1]) * 20000) for _ in range(50)]
    second = [session.seal(bytes([2]) * 20000) for _ in range(50)]
    shared = list(first)
    done = threading.Event()

    def rewrite():
        while not done.is_set():
            shared[:] = [bytes(bytearray(e)) for e in second]
            shared[:] = [bytes(bytearray(e)) for e in first]
            scrawl = [b"\xff" * len(e) for e in first]  # reuses the memory of the items just dropped
            del scrawl

    writer = threading.Thread(target=rewrite)
    writer.start()
    try:
        for _ in range(50):
            assert all(len(set(d)) == 1 and len(d) == 20000 for d in session.open_many(shared))
    finally:
        done.set()
        writer.join()


def test_across_languages_with_the_tool(tmp_path):
    qxenv = os.environ.get("QXENV")
    if not qxenv or not os.path.exists(qxenv):
        pytest.skip("the qxenv binary is not known")
    (tmp_path / "key").write_text("shared key\n")
    sealed_by_python = tmp_path / "p.qx"
    sealed_by_python.write_bytes(qx.seal(b"from python", "shared key", checksum=True, compress=True))
    opened = subprocess.run([qxenv, "open", "--key-file", str(tmp_path / "key"), str(sealed_by_python)],
                            capture_output=True, check=True)
    assert opened.stdout == b"from python"
    (tmp_path / "data").write_bytes(b"from the tool")
    subprocess.run([qxenv, "seal", "--crc", "--key-file", str(tmp_path / "key"), "-o", str(tmp_path / "t.qx"),
                    str(tmp_path / "data")], check=True)
    assert qx.open((tmp_path / "t.qx").read_bytes(), "shared key") == b"from the tool"
