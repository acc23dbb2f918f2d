// qx::KeyRing: the rule that attributes an envelope to one key of several, over one session per key.
#include <qxenvelope/error.h>
#include <qxenvelope/key_ring.h>

#include <new>
#include <stdexcept>
#include <string>

namespace qx {
namespace {

class KeyRingCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "qxenvelope key ring"; }
  [[nodiscard]] std::string message(int code) const override {
    if (code == static_cast<int>(key_ring_errc::cannot_tell)) {
      return "cannot tell which key of the ring opens it: no checksum is stored, and the body does not decide";
    }
    return "unknown key ring error";
  }
};

// Whether a key's failure means only "not this key": then the next key is tried.
bool wrong_key(const std::error_code& ec) noexcept {
  return ec == errc::checksum_mismatch || ec == errc::decompress_failed;
}

std::vector<Session> sessions_of(const std::vector<Key>& keys) {
  if (keys.empty()) throw std::invalid_argument("qx::KeyRing: a key ring needs at least one key");
  std::vector<Session> sessions;
  sessions.reserve(keys.size());
  for (const Key& key : keys) sessions.emplace_back(key);
  return sessions;
}

// The throwing forms' exceptions for what the non-throwing forms report.
void throw_if_failed(const std::error_code& ec, const Session& any, ByteView envelope, MutableByteView out,
                     const OpenOptions& options) {
  if (!ec) return;
  if (ec.category() == key_ring_category()) throw std::system_error(ec);
  // The session's own throwing form names the fault as well as it can (a structural fault in detail), and throws
  // the call's own faults (a buffer too small, overlap) as it throws them.
  static_cast<void>(any.open_into(envelope, out, options));
  throw Error(ec.value());
}

}  // namespace

const std::error_category& key_ring_category() noexcept {
  static const KeyRingCategory category;
  return category;
}

const char* attribution_name(Attribution attribution) noexcept {
  switch (attribution) {
    case Attribution::checksum:
      return "checksum";
    case Attribution::only_inflater:
      return "only inflater";
    case Attribution::only_key:
      break;
  }
  return "only key";
}

KeyRing::KeyRing(const std::vector<Key>& keys) : sessions_(sessions_of(keys)) {}
KeyRing::KeyRing(KeyRing&& other) noexcept : sessions_(std::move(other.sessions_)), last_(other.last_.load()) {}
KeyRing::~KeyRing() = default;

RingMatch KeyRing::open_into(ByteView envelope, MutableByteView out, const OpenOptions& options,
                             std::error_code& ec) const noexcept {
  ec.clear();
  if (sessions_.empty()) {  // moved from
    ec = std::make_error_code(std::errc::operation_not_permitted);
    return {};
  }
  const EnvelopeInfo info = inspect(envelope);
  if (!info.structure_ok()) {
    // Any session reports the structural fault as it would alone.
    static_cast<void>(sessions_.front().open_into(envelope, out, options, ec));
    return {};
  }
  const std::size_t count = sessions_.size();
  const std::size_t first = last_.load(std::memory_order_relaxed);

  if (info.has_checksum()) {
    // The key that last succeeded first: an archive under one key costs one decipher per envelope.
    std::error_code first_failure;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (first + k) % count;
      const std::size_t size = sessions_[i].open_into(envelope, out, options, ec);
      if (!ec) {
        if (i != first) last_.store(i, std::memory_order_relaxed);
        return {i, Attribution::checksum, size};
      }
      if (!wrong_key(ec)) return {};
      if (!first_failure) first_failure = ec;
    }
    ec = first_failure;  // as a single session reports it (a compressed body may fail to inflate first)
    return {};
  }

  if (count == 1) {
    const std::size_t size = sessions_.front().open_into(envelope, out, options, ec);
    return ec ? RingMatch{}
              : RingMatch{0, info.compressed() ? Attribution::only_inflater : Attribution::only_key, size};
  }
  if (!info.compressed()) {
    ec = make_error_code(key_ring_errc::cannot_tell);
    return {};
  }
  // Compressed, no checksum: a wrong key almost never inflates to exactly the announced length, but only one key
  // doing so is evidence; every key is tried, the first success into `out`, the others into a scratch buffer.
  try {
    SecureBytes scratch;
    RingMatch match;
    std::size_t inflaters = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (first + k) % count;
      std::error_code attempt;
      if (inflaters == 0) {
        match.size = sessions_[i].open_into(envelope, out, options, attempt);
      } else {
        scratch.resize(opened_size(envelope, options));
        static_cast<void>(sessions_[i].open_into(envelope, scratch, options, attempt));
      }
      if (!attempt) {
        if (++inflaters == 1) match.key = i;
      } else if (!wrong_key(attempt)) {
        if (inflaters != 0) secure_wipe(out.data(), match.size);
        ec = attempt;
        return {};
      }
    }
    if (inflaters == 1) {
      if (match.key != first) last_.store(match.key, std::memory_order_relaxed);
      match.attribution = Attribution::only_inflater;
      return match;
    }
    if (inflaters == 0) {
      ec = make_error_code(errc::decompress_failed);
    } else {
      secure_wipe(out.data(), match.size);
      ec = make_error_code(key_ring_errc::cannot_tell);
    }
    return {};
  } catch (const std::bad_alloc&) {
    secure_wipe(out.data(), out.size());
    ec = make_error_code(errc::no_memory);
    return {};
  }
}

RingMatch KeyRing::open_into(ByteView envelope, MutableByteView out, const OpenOptions& options) const {
  if (sessions_.empty()) throw std::logic_error("qx::KeyRing::open_into: the key ring was moved from");
  std::error_code ec;
  const RingMatch match = open_into(envelope, out, options, ec);
  throw_if_failed(ec, session(0), envelope, out, options);
  return match;
}

KeyRing::Opened KeyRing::open(ByteView envelope, const OpenOptions& options, std::error_code& ec) const noexcept {
  try {
    Opened opened;
    opened.data.resize(opened_size(envelope, options));
    opened.match = open_into(envelope, opened.data, options, ec);
    opened.data.resize(ec ? 0 : opened.match.size);
    return opened;
  } catch (const std::bad_alloc&) {
    ec = make_error_code(errc::no_memory);
    return {};
  }
}

KeyRing::Opened KeyRing::open(ByteView envelope, const OpenOptions& options) const {
  if (sessions_.empty()) throw std::logic_error("qx::KeyRing::open: the key ring was moved from");
  std::error_code ec;
  Opened opened = open(envelope, options, ec);
  if (ec) {
    SecureBytes scratch(opened_size(envelope, options));
    throw_if_failed(ec, session(0), envelope, scratch, options);
  }
  return opened;
}

RingMatch KeyRing::check(ByteView envelope, std::error_code& ec) const noexcept {
  const Opened opened = open(envelope, {}, ec);
  return opened.match;
}

}  // namespace qx
