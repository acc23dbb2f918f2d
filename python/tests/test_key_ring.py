"""qxenvelope.KeyRing: an archive written under three keys, opened each by its own key, never by a guess."""

import pickle
import threading

import pytest

import qxenvelope as qx

KEYS = ["first key", b"second key", qx.Key.default()]


def archive():
    """(envelope, index of the key that wrote it or None, rule or the exception expected)."""
    sessions = [qx.Session(k) for k in KEYS]
    text = b"a record that compresses well; " * 40
    stranger = qx.Session("stranger")
    return [
        (sessions[0].seal(text + b"0", checksum=True), 0, "checksum"),
        (sessions[2].seal(text + b"1", checksum=True, compress=True), 2, "checksum"),
        (sessions[1].seal(text + b"2", compress=True), 1, "only inflater"),
        (sessions[1].seal(text + b"3"), None, qx.CannotTellWhichKey),
        (stranger.seal(text + b"4", checksum=True), None, qx.WrongKeyOrDamaged),
        (b"QX\x00", None, qx.MalformedEnvelope),
    ]


def test_each_envelope_opens_with_its_own_key():
    ring = qx.KeyRing(KEYS)
    assert len(ring) == 3
    for i, (envelope, key, rule) in enumerate(archive()):
        if key is None:
            with pytest.raises(rule) as caught:
                ring.open(envelope)
            assert isinstance(caught.value, qx.Error)
            if rule is qx.CannotTellWhichKey:
                assert caught.value.code == -1
            continue
        data, index = ring.open(envelope)
        assert index == key, i
        assert data.endswith(str(i).encode())
        assert ring.check(envelope) == (key, rule)
        assert ring.open(envelope, text=True)[0] == data + b"\x00"


def test_open_many_gives_the_key_of_each_item():
    ring = qx.KeyRing(KEYS)
    envelopes = [e for e, _, _ in archive()]
    results = ring.open_many(envelopes + [None], on_error="none")
    assert [r[1] if r else None for r in results] == [0, 2, 1, None, None, None, None]
    with pytest.raises(qx.CannotTellWhichKey, match="envelope 3 of the column"):
        ring.open_many(envelopes)
    # A ring of one key opens what that key's session opens, unverified envelopes included.
    plain = qx.Session("first key").seal(b"no checksum")
    assert qx.KeyRing(["first key"]).open(plain) == (b"no checksum", 0)


def test_ring_shared_by_threads_agrees_with_one_thread():
    ring = qx.KeyRing(KEYS)
    envelopes = [e for e, k, _ in archive() if k is not None] * 200
    expected = ring.open_many(envelopes)
    seen = []

    def work():
        seen.append(ring.open_many(envelopes))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert seen == [expected] * 4


@pytest.mark.parametrize(
    "keys, error",
    [([], ValueError), (["ok", "x" * 57], qx.Error), (["a\x00b"], ValueError), ([3], TypeError)],
)
def test_bad_rings_are_refused(keys, error):
    with pytest.raises(error):
        qx.KeyRing(keys)


def test_never_pickled_and_repr_hides_keys():
    ring = qx.KeyRing(["secret one", "secret two"])
    with pytest.raises(TypeError, match="never pickled"):
        pickle.dumps(ring)
    assert "secret" not in repr(ring)
