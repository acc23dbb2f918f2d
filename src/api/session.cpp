// qx::Session: one engine shared by every call, a pool of workspaces so that zlib streams are reused.
#include <qxenvelope/session.h>

#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/diagnosis.h"
#include "cipher/engine.h"
#include "envelope/codec.h"
#include "envelope/header.h"
#include "envelope/workspace.h"

namespace qx {
namespace {

// Idle workspaces kept beyond this many are released; a burst of threads does not pin their memory for good.
constexpr std::size_t kMaxIdleWorkspaces = 16;

cipher::Engine engine_for(const Key& key) {
  key.check();  // a Key that was moved from
  if (key.is_unkeyed()) return cipher::Engine{};
  std::optional<cipher::Engine> engine = cipher::Engine::from_key_text(key.key_text());
  if (!engine) throw Error(static_cast<int>(errc::key_too_long));
  return *engine;
}

std::error_code code_of(errc status) noexcept { return make_error_code(status); }

// What the non-throwing forms report for a session that was moved from, and for an output that overlaps the input.
std::error_code moved_from() noexcept { return std::make_error_code(std::errc::operation_not_permitted); }
std::error_code overlapping() noexcept { return std::make_error_code(std::errc::invalid_argument); }

// Whether two byte ranges share a byte. std::less gives the total order raw pointers into different objects lack.
bool overlap(ByteView in, MutableByteView out) noexcept {
  if (in.empty() || out.size() == 0) return false;
  const std::less<const std::uint8_t*> before;
  return before(in.data(), out.data() + out.size()) && before(out.data(), in.data() + in.size());
}

// The throwing forms' exceptions for the faults of the call rather than of the data.
void throw_if_misused(const std::error_code& ec, const char* function) {
  if (ec == moved_from()) throw std::logic_error(std::string(function) + ": the session was moved from");
  if (ec == overlapping()) throw std::invalid_argument(std::string(function) + ": the output overlaps the input");
}

// The throwing forms' exceptions for what the non-throwing forms report: std::length_error for an output buffer
// too small, qx::Error with a message naming the fault for everything else.
void throw_if_seal_failed(const std::error_code& ec, std::size_t data_size) {
  throw_if_misused(ec, "qx::Session::seal");
  if (ec == std::errc::no_buffer_space) throw std::length_error("qx::Session::seal_into: output buffer too small");
  if (ec) throw Error(ec.value(), describe_seal_failure(static_cast<errc>(ec.value()), data_size));
}

// The header of an envelope read and judged once per open: the fault that stops it, or none and its fields.
struct CheckedHeader {
  envelope::StructureFault fault = envelope::StructureFault::none;
  envelope::Header header{};
};

CheckedHeader check_header(ByteView envelope) noexcept {
  CheckedHeader checked;
  const std::uint32_t length = envelope::clamp_length(envelope.size());
  checked.fault = envelope::find_structure_fault(envelope.data(), length);
  if (checked.fault == envelope::StructureFault::none) checked.header = envelope::read_header(envelope.data());
  return checked;
}

std::size_t opened_length(const envelope::Header& header, const OpenOptions& options) noexcept {
  return std::size_t{header.data_length} + (options.text ? 1 : 0);
}

void throw_if_structure_fault(const CheckedHeader& checked, ByteView envelope) {
  if (checked.fault == envelope::StructureFault::none) return;
  throw Error(static_cast<int>(envelope::status_of(checked.fault)), describe_structure_fault(checked.fault, envelope));
}

// The body's failures (the header has passed): the code's own message, or std::length_error for a buffer too small.
void throw_if_body_failed(const std::error_code& ec) {
  throw_if_misused(ec, "qx::Session::open");
  if (ec == std::errc::no_buffer_space) throw std::length_error("qx::Session::open_into: output buffer too small");
  if (ec) throw Error(ec.value());
}

}  // namespace

struct QXENVELOPE_NO_EXPORT Session::State {
  explicit State(const Key& key) : engine(engine_for(key)) {}

  // A workspace for one call, returned to the pool when the call ends.
  class Lease {
   public:
    explicit Lease(const State& state) : state_(state) {
      {
        const std::lock_guard lock(state_.mutex);
        if (!state_.idle.empty()) {
          workspace_ = std::move(state_.idle.back());
          state_.idle.pop_back();
        }
      }
      // Out of memory leaves workspace_ null; the codec then works without reuse (and reports 2 if need be).
      if (!workspace_) workspace_.reset(new (std::nothrow) envelope::Workspace);
    }
    ~Lease() {
      if (!workspace_) return;
      const std::lock_guard lock(state_.mutex);
      if (state_.idle.size() < kMaxIdleWorkspaces) {
        try {
          state_.idle.push_back(std::move(workspace_));
        } catch (...) {
          // No room to keep it: it is released (and wiped) with the lease.
        }
      }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    [[nodiscard]] envelope::Workspace* get() const noexcept { return workspace_.get(); }

   private:
    const State& state_;
    std::unique_ptr<envelope::Workspace> workspace_;
  };

  // The body step every open form shares, for an envelope whose header has passed the structural checks.
  std::size_t open_checked(const envelope::Header& header, ByteView envelope, MutableByteView out,
                           const OpenOptions& options, std::error_code& ec) const noexcept;

  const cipher::Engine engine;
  mutable std::mutex mutex;
  mutable std::vector<std::unique_ptr<envelope::Workspace>> idle;
};

Session::Session(const Key& key) : state_(std::make_unique<State>(key)) {}
Session::~Session() = default;
Session::Session(Session&& other) noexcept = default;
Session& Session::operator=(Session&& other) noexcept = default;

std::size_t Session::seal_into(ByteView data, MutableByteView out, const SealOptions& options,
                               std::error_code& ec) const noexcept {
  ec.clear();
  if (!state_) {
    ec = moved_from();
    return 0;
  }
  if (data.size() > kMaxData) {
    ec = code_of(errc::too_long);
    return 0;
  }
  // The body is enciphered in place in `out` while `data` is still being read (and compressed ahead of it).
  if (overlap(data, out)) {
    ec = overlapping();
    return 0;
  }
  if (out.size() < sealed_size_max(data.size())) {
    ec = std::make_error_code(std::errc::no_buffer_space);
    return 0;
  }
  // Only the zlib stage needs a workspace; plain bodies take no lock at all.
  std::optional<State::Lease> lease;
  if (options.compress) lease.emplace(*state_);
  std::size_t written = 0;
  const errc status = envelope::seal_into(state_->engine, data.data(), envelope::clamp_length(data.size()), options,
                                          out.data(), out.size(), &written, lease ? lease->get() : nullptr);
  if (status != errc::success) {
    ec = code_of(status);
    return 0;
  }
  return written;
}

std::size_t Session::seal_into(ByteView data, MutableByteView out, const SealOptions& options) const {
  std::error_code ec;
  const std::size_t written = seal_into(data, out, options, ec);
  throw_if_seal_failed(ec, data.size());
  return written;
}

std::vector<std::uint8_t> Session::seal(ByteView data, const SealOptions& options, std::error_code& ec) const noexcept {
  ec.clear();
  if (!state_) {
    ec = moved_from();
    return {};
  }
  if (data.size() > kMaxData) {
    ec = code_of(errc::too_long);
    return {};
  }
  try {
    std::vector<std::uint8_t> envelope(sealed_size_max(data.size()));
    envelope.resize(seal_into(data, envelope, options, ec));
    // What compression left unused held nothing secret, but is not part of the envelope.
    envelope.shrink_to_fit();
    return envelope;
  } catch (const std::bad_alloc&) {
    ec = code_of(errc::no_memory);
    return {};
  }
}

std::vector<std::uint8_t> Session::seal(ByteView data, const SealOptions& options) const {
  if (!state_) throw_if_misused(moved_from(), "qx::Session::seal");
  std::error_code ec;
  std::vector<std::uint8_t> envelope = seal(data, options, ec);
  throw_if_seal_failed(ec, data.size());
  return envelope;
}

std::size_t Session::State::open_checked(const envelope::Header& header, ByteView envelope, MutableByteView out,
                                         const OpenOptions& options, std::error_code& ec) const noexcept {
  const std::size_t needed = opened_length(header, options);
  if (out.size() < needed) {
    ec = std::make_error_code(std::errc::no_buffer_space);
    return 0;
  }
  std::optional<Lease> lease;
  if (header.marker != envelope::kPlainMarker) lease.emplace(*this);
  const auto length = static_cast<std::uint32_t>(envelope.size());
  const errc status = envelope::open_body(engine, header, envelope.data() + envelope::kHeaderSize,
                                          length - static_cast<std::uint32_t>(envelope::kHeaderSize), out.data(),
                                          out.size(), lease ? lease->get() : nullptr);
  if (status != errc::success) {
    ec = code_of(status);
    return 0;
  }
  if (options.text) out.data()[header.data_length] = 0;
  return needed;
}

std::size_t Session::open_into(ByteView envelope, MutableByteView out, const OpenOptions& options,
                               std::error_code& ec) const noexcept {
  ec.clear();
  if (!state_) {
    ec = moved_from();
    return 0;
  }
  // The body is deciphered in blocks into `out` (and inflated from a copy of it), so an overlap would read bytes
  // already overwritten.
  if (overlap(envelope, out)) {
    ec = overlapping();
    return 0;
  }
  const CheckedHeader checked = check_header(envelope);
  if (checked.fault != envelope::StructureFault::none) {
    ec = code_of(envelope::status_of(checked.fault));
    return 0;
  }
  return state_->open_checked(checked.header, envelope, out, options, ec);
}

std::size_t Session::open_into(ByteView envelope, MutableByteView out, const OpenOptions& options) const {
  std::error_code ec;
  if (!state_) ec = moved_from();
  if (overlap(envelope, out)) ec = overlapping();
  throw_if_misused(ec, "qx::Session::open_into");
  const CheckedHeader checked = check_header(envelope);
  throw_if_structure_fault(checked, envelope);
  const std::size_t written = state_->open_checked(checked.header, envelope, out, options, ec);
  throw_if_body_failed(ec);
  return written;
}

SecureBytes Session::open(ByteView envelope, const OpenOptions& options, std::error_code& ec) const noexcept {
  ec.clear();
  if (!state_) {
    ec = moved_from();
    return {};
  }
  const CheckedHeader checked = check_header(envelope);
  if (checked.fault != envelope::StructureFault::none) {
    ec = code_of(envelope::status_of(checked.fault));
    return {};
  }
  try {
    SecureBytes data(opened_length(checked.header, options));
    data.resize(state_->open_checked(checked.header, envelope, data, options, ec));
    return data;
  } catch (const std::bad_alloc&) {
    ec = code_of(errc::no_memory);
    return {};
  }
}

SecureBytes Session::open(ByteView envelope, const OpenOptions& options) const {
  if (!state_) throw_if_misused(moved_from(), "qx::Session::open");
  const CheckedHeader checked = check_header(envelope);
  throw_if_structure_fault(checked, envelope);
  std::error_code ec;
  SecureBytes data(opened_length(checked.header, options));
  data.resize(state_->open_checked(checked.header, envelope, data, options, ec));
  throw_if_body_failed(ec);
  return data;
}

}  // namespace qx
