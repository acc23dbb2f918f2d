"""qxenvelope from Python: round trips across languages, errors with their codes, the known envelopes, bytes-like
inputs, threads, pickling of sessions and keys, and the column helper."""

import copy
import gc
import os
import pickle
import re
import subprocess
import sys
import textwrap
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


def test_sessions_and_keys_pickle_as_their_key_only_when_made_picklable():
    session = qx.Session("shipped to workers")
    envelope = session.seal(b"x" * 1000, compress=True)
    for refusing, way in [(session, "Session(key, picklable=True)"), (qx.Key.text("k"), "picklable=True"),
                          (qx.Key.unkeyed(), "with_pickling()")]:
        assert not refusing.picklable
        with pytest.raises(TypeError, match=re.escape(way)):
            pickle.dumps(refusing)
        assert copy.copy(refusing) is refusing and copy.deepcopy([refusing])[0] is refusing  # in memory, no pickle
    for picklable in [qx.Session("shipped to workers", picklable=True), session.with_pickling()]:
        clone = pickle.loads(pickle.dumps(picklable))
        assert clone.picklable and clone.open(envelope) == b"x" * 1000
        assert b"shipped to workers" in pickle.dumps(picklable)  # in clear, as the docstrings say
    assert not session.picklable
    assert pickle.loads(pickle.dumps(qx.Key.unkeyed(picklable=True))).is_unkeyed
    key = qx.Key.text(b"kept\0dropped", until_zero=True, picklable=True)
    assert b"dropped" not in pickle.dumps(key)
    assert pickle.loads(pickle.dumps(key)) == qx.Key.text("kept")
    assert pickle.loads(pickle.dumps(qx.Session(key, picklable=True))).open(qx.seal(b"d", "kept")) == b"d"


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


def test_open_many_releases_every_buffer_on_every_path():
    session = qx.Session("column")
    envelope = session.seal(b"row", checksum=True)
    held = bytearray(envelope)
    refused = [
        ([held, "text"], "raise", TypeError),
        ([held, 5], "raise", TypeError),
        ([held, None], "raise", TypeError),
        ([held, memoryview(bytearray(envelope * 2))[::2]], "raise", BufferError),  # not contiguous
        ([held, bytearray(b"QX")], "raise", qx.MalformedEnvelope),  # refused while opening, not while reading
        ([held, b"QX", held], "none", None),
        ([held], "raise", None),
    ]
    before = sys.getrefcount(held)
    for _ in range(200):
        for column, on_error, error in refused:
            if error is None:
                session.open_many(column, on_error=on_error)
            else:
                with pytest.raises(error):
                    session.open_many(column, on_error=on_error)
        for single in (session.open, qx.inspect, session.seal):
            single(held)
    gc.collect()
    assert sys.getrefcount(held) == before
    held.extend(b"resizable again")  # BufferError ("Existing exports") while any request is left
    numpy = pytest.importorskip("numpy")
    array = numpy.frombuffer(envelope, dtype=numpy.uint8).copy()
    before = sys.getrefcount(array)
    for _ in range(1000):
        with pytest.raises(TypeError):
            session.open_many([array, "x"])
    assert sys.getrefcount(array) == before


def test_open_many_column_rules_and_text():
    session = qx.Session("column")
    envelopes = [session.seal(b"first"), session.seal(b"second", compress=True)]
    assert session.open_many([envelopes[0], None, envelopes[1]], on_error="none") == [b"first", None, b"second"]
    assert session.open_many(envelopes, text=True) == [b"first\0", b"second\0"]
    assert session.open_many([None, b"QX", envelopes[1]], on_error="none", text=True) == [None, None, b"second\0"]
    assert session.open_many([]) == []
    for column, message in [
        (envelopes[0], "a column of envelopes .* not a single 'bytes' object"),
        (bytearray(envelopes[0]), "not a single 'bytearray' object"),
        ("text", "not a single 'str' object"),
        (5, "a column of envelopes .* not 'int'"),
        ([envelopes[0], None], "envelope 1 of the column is None: with on_error='none' a None gives None"),
        ([envelopes[0], 7], "envelope 1 of the column must be a bytes-like object .* not 'int'"),
        ([envelopes[0], envelopes[1], "text"], "envelope 2 of the column must be a bytes-like object .* not str"),
    ]:
        with pytest.raises(TypeError, match=message):
            session.open_many(column)
    with pytest.raises(qx.WrongKeyOrDamaged, match="^envelope 1 of the column: ") as caught:
        session.open_many([envelopes[0], qx.seal(b"x", "other", checksum=True)])
    assert caught.value.code == 8


SECRET = "secret key text 4f1c"


@pytest.mark.parametrize("make", [
    lambda t: qx.Key.text(t), lambda t: qx.Session(t), lambda t: qx.seal(b"", t), lambda t: qx.open(b"", t),
], ids=["Key.text", "Session", "seal", "open"])
def test_key_texts_are_checked_when_given(make):
    with pytest.raises(ValueError, match="lone surrogate") as caught:
        make(SECRET + "\udc80")
    assert SECRET not in str(caught.value) and caught.value.__context__ is None
    with pytest.raises(ValueError, match="until_zero=True"):
        make("before\0after")
    with pytest.raises(qx.Error, match="57 bytes") as too_long:
        make("x" * 57)
    assert too_long.value.code == 1 and type(too_long.value) is qx.Error
    with pytest.raises(qx.Error):
        make(b"\xc3\xa9" * 28 + b"x")  # 57 bytes as bytes
    with pytest.raises(qx.Error):
        make("é" * 29)  # 29 characters, 58 bytes of UTF-8


def test_key_text_rules_and_equality():
    assert qx.Key.text("x" * 56) == qx.Key.text(b"x" * 56)
    assert qx.Key.text("ab\0") == qx.Key.text("ab")  # a zero byte that ends the text is no part of it
    assert qx.Key.text(b"ab\0cd", until_zero=True) == qx.Key.text("ab")
    assert qx.Key.text("x" * 56 + "\0" + "y" * 100, until_zero=True) == qx.Key.text("x" * 56)
    assert qx.Session(qx.Key.text("ab\0cd", until_zero=True)).seal(b"d") == qx.seal(b"d", "ab")
    assert qx.Key.text("é") == qx.Key.text("é".encode())
    assert qx.Key.default() == qx.Key.text("5820316497")
    assert qx.Key.unkeyed() == qx.Key.unkeyed(picklable=True)
    for a, b in [(qx.Key.unkeyed(), qx.Key.text("")), (qx.Key.text("a"), qx.Key.text("b")),
                 (qx.Key.text("a"), qx.Key.text("ab")), (qx.Key.default(), qx.Key.unkeyed())]:
        assert a != b and b != a
    assert qx.Key.text("k") != "k"
    with pytest.raises(TypeError, match="unhashable"):
        hash(qx.Key.text("k"))
    with pytest.raises(TypeError, match="key text must be a bytes-like object"):
        qx.Key.text(qx.Key.text("k"))
    for not_a_key in (None, 5, qx.Session("k")):
        with pytest.raises(TypeError, match="a key is a str, a bytes-like key text or a qxenvelope.Key, not"):
            qx.Session(not_a_key)


def test_reprs_never_show_key_text():
    shown = [repr(x) for x in (qx.Key.text(SECRET), qx.Session(SECRET), qx.Session(SECRET, picklable=True),
                               qx.Key.text(SECRET).with_pickling())]
    assert all(SECRET not in r and "hidden" in r for r in shown)
    assert "picklable" in shown[2] and "picklable" not in shown[1]
    assert "unkeyed" in repr(qx.Key.unkeyed()) and "unkeyed" in repr(qx.Session(qx.Key.unkeyed()))
    assert repr(qx.inspect(DEFAULT_KEY_ENVELOPE)) == (
        "EnvelopeInfo(envelope_length=44, header_complete=True, magic_ok=True, version=5, data_length=13, "
        f"checksum={qx.inspect(DEFAULT_KEY_ENVELOPE).checksum}, marker=-1, body_length=16, structure_code=0)")


@pytest.mark.parametrize("envelope, key, error, code", [
    (b"QX", "k", qx.MalformedEnvelope, 4),
    (b"QY\0" + bytes(25), "k", qx.MalformedEnvelope, 5),
    (bytes(51229), "k", qx.MalformedEnvelope, 6),
    (DEFAULT_KEY_ENVELOPE[:8] + b"\x04" + DEFAULT_KEY_ENVELOPE[9:], qx.Key.default(), qx.MalformedEnvelope, 7),
    (DEFAULT_KEY_ENVELOPE, "wrong", qx.WrongKeyOrDamaged, 8),
    (DEFAULT_KEY_ENVELOPE[:-1] + bytes([DEFAULT_KEY_ENVELOPE[-1] ^ 1]), qx.Key.default(), qx.WrongKeyOrDamaged, 8),
    (qx.seal(b"compressed " * 50, "right", compress=True), "wrong", qx.WrongKeyOrDamaged, 12),
])
def test_failures_to_open_raise_their_kind_of_error(envelope, key, error, code):
    for attempt in (lambda: qx.open(envelope, key), lambda: qx.Session(key).open(envelope),
                    lambda: qx.Session(key).open_many([envelope])):
        with pytest.raises(error) as caught:
            attempt()
        assert isinstance(caught.value, qx.Error) and caught.value.code == code
        assert not isinstance(caught.value, (qx.MalformedEnvelope, qx.WrongKeyOrDamaged)[error is qx.MalformedEnvelope])
    assert qx.inspect(envelope).structure_ok == (error is qx.WrongKeyOrDamaged)
    # Exceptions cross process boundaries (Dask hands a worker's to the client) with their class and code.
    clone = pickle.loads(pickle.dumps(caught.value))
    assert type(clone) is error and clone.code == code


def test_sealing_too_much_is_a_plain_error():
    with pytest.raises(qx.Error) as caught:
        qx.Session("k").seal(bytes(51201))
    assert type(caught.value) is qx.Error and caught.value.code == 6


def test_session_open_and_seal_arguments():
    session = qx.Session("k")
    envelope = session.seal(b"data")
    assert session.seal(data=b"data", compress=True, checksum=True) == session.seal(b"data", checksum=1, compress=1)
    assert session.seal(b"data", checksum=False, compress=0) == envelope
    assert session.open(envelope=envelope) == b"data"
    assert session.open(envelope, text=True) == session.open(envelope=envelope, text=1) == b"data\0"
    assert session.open(envelope, text=False) == b"data"
    for call, message in [
        (lambda: session.open(), "missing its argument"),
        (lambda: session.open(envelope, True), "takes one positional argument"),
        (lambda: session.open(envelope, txt=True), "unexpected or repeated keyword argument 'txt'"),
        (lambda: session.open(envelope, envelope=envelope), "'envelope'"),
        (lambda: session.open("text"), "the envelope must be a bytes-like object .* not str"),
        (lambda: qx.Session.open(None, envelope), "Session"),
        (lambda: session.seal(b"d", True), "takes one positional argument, data"),
        (lambda: session.seal(b"d", checksum=True, crc=True), "unexpected or repeated keyword argument 'crc'"),
        (lambda: session.seal(checksum=True), "missing its argument, data"),
        (lambda: session.seal(42, checksum=True), "data must be a bytes-like object .* not 'int'"),
        (lambda: qx.Session.__new__(qx.Session).seal(b"d"), "never initialised"),
    ]:
        with pytest.raises(TypeError, match=message):
            call()
    signature = __import__("inspect").signature
    assert str(signature(qx.Session.open)) == "(self, /, envelope, *, text=False)"
    assert str(signature(qx.Session.seal)) == "(self, /, data, *, checksum=False, compress=False)"


def test_star_import_leaves_builtins_alone():
    names = {}
    exec("from qxenvelope import *", names)
    assert "open" not in names and "inspect" not in names
    assert {"Session", "Key", "Error", "MalformedEnvelope", "WrongKeyOrDamaged", "seal"} <= set(names)
    assert callable(qx.open) and callable(qx.inspect)


def test_subinterpreters_are_refused():
    pytest.importorskip("_xxsubinterpreters")
    # In a fresh process: once before the main interpreter imports the package, once after. A hang fails.
    script = textwrap.dedent("""
        import _xxsubinterpreters as interpreters
        for main_first in (False, True):
            if main_first:
                import qxenvelope
                assert qxenvelope.seal(b"x", "k")
            try:
                interpreters.run_string(interpreters.create(), "import qxenvelope")
            except interpreters.RunFailedError as e:
                assert "ImportError" in str(e) and "subinterpreter" in str(e), e
            else:
                raise SystemExit("imported in a subinterpreter")
        print("refused twice")
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert result.stdout == "refused twice\n", result.stderr
