// The SQL functions of the SQLite extension and its entry points. Every function catches everything at its edge:
// no C++ exception reaches SQLite. NULL in any argument gives NULL, as a STRICT SQL function does.
#include <qxenvelope/qx.h>
#include <sqlite3ext.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "age/age_error.h"
#include "age/armor.h"
#include "age/encryptor.h"
#include "age/recipients.h"
#include "session_cache.h"
#include "utf8.h"

SQLITE_EXTENSION_INIT1

namespace qxsqlite {
namespace {

// The type name of the pointer value qx_unkeyed() gives: a key argument no text can be mistaken for.
constexpr const char* kUnkeyedType = "qxenvelope-unkeyed";
char unkeyed_marker;

// An argument's bytes, whether it is a blob or text (text counts as its UTF-8 bytes).
std::span<const std::uint8_t> bytes_of(sqlite3_value* value) {
  const void* data = sqlite3_value_type(value) == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(value))
                                                              : sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  if (data == nullptr && size > 0) throw std::bad_alloc();
  return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

std::string_view text_of(sqlite3_value* value) {
  const std::span<const std::uint8_t> bytes = bytes_of(value);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The session for a key argument: qx_unkeyed(), or a key text (text or blob).
const qx::Session& session_for(sqlite3_context* context, sqlite3_value* key) {
  auto& cache = **static_cast<std::shared_ptr<SessionCache>*>(sqlite3_user_data(context));
  if (sqlite3_value_pointer(key, kUnkeyedType) == &unkeyed_marker) return cache.session({}, true);
  try {
    return cache.session(text_of(key), false);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("the key has a zero byte before its end, where it would end: give the key without it");
  }
}

// Whether any argument is NULL (the result is then NULL). A qx_unkeyed() argument reads as NULL to SQLite's type
// check, so pointers are looked at first.
bool any_null(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL && sqlite3_value_pointer(argv[i], kUnkeyedType) == nullptr) {
      return true;
    }
  }
  return false;
}

// Memory handed to SQLite that held plaintext: wiped before it is freed.
void wipe_and_free(void* p) {
  if (p == nullptr) return;
  qx::secure_wipe(p, static_cast<std::size_t>(sqlite3_msize(p)));
  sqlite3_free(p);
}

struct SqliteBuffer {
  void operator()(std::uint8_t* p) const { wipe_and_free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, SqliteBuffer>;

Buffer allocate(std::size_t size) {
  Buffer buffer(static_cast<std::uint8_t*>(sqlite3_malloc64(size == 0 ? 1 : size)));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

// Opens `envelope` into memory of SQLite's, sized by its header; throws qx::Error naming the fault.
std::pair<Buffer, std::size_t> open_envelope(const qx::Session& session, std::span<const std::uint8_t> envelope) {
  const std::size_t room = qx::opened_size(envelope);
  Buffer data = allocate(room);
  const std::size_t size = session.open_into(envelope, qx::MutableByteView(data.get(), room));
  return {std::move(data), size};
}

// Runs a function's body; what it throws becomes the function's error ("qx_open: checksum mismatch: wrong key or
// damaged data (code 8)").
template <class Body>
void guarded(sqlite3_context* context, const char* name, Body&& body) noexcept {
  const auto fail = [&](const std::string& message) {
    sqlite3_result_error(context, (std::string(name) + ": " + message).c_str(), -1);
  };
  try {
    body();
  } catch (const qx::Error& e) {
    try {
      fail(std::string(e.what()) + " (code " + std::to_string(e.code()) + ")");
    } catch (...) {
      sqlite3_result_error_nomem(context);
    }
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    try {
      fail(e.what());
    } catch (...) {
      sqlite3_result_error_nomem(context);
    }
  }
}

void qx_open(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_open", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    auto [data, size] = open_envelope(session_for(context, argv[1]), bytes_of(argv[0]));
    sqlite3_result_blob64(context, data.release(), size, wipe_and_free);
  });
}

void qx_try_open(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_try_open", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    const qx::Session& session = session_for(context, argv[1]);  // a bad key is still an error
    try {
      auto [data, size] = open_envelope(session, bytes_of(argv[0]));
      sqlite3_result_blob64(context, data.release(), size, wipe_and_free);
    } catch (const qx::Error&) {
      sqlite3_result_null(context);
    }
  });
}

void qx_open_text(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_open_text", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    auto [data, size] = open_envelope(session_for(context, argv[1]), bytes_of(argv[0]));
    if (!is_utf8({data.get(), size})) {
      throw std::invalid_argument("the data is not UTF-8 text: use qx_open for bytes");
    }
    sqlite3_result_text64(context, reinterpret_cast<const char*>(data.release()), size, wipe_and_free, SQLITE_UTF8);
  });
}

// qx_seal(data, key [, checksum [, compress]]): the flags are any true or false SQL value.
void qx_seal(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_seal", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    const qx::SealOptions options{.checksum = argc > 2 && sqlite3_value_int(argv[2]) != 0,
                                  .compress = argc > 3 && sqlite3_value_int(argv[3]) != 0};
    const std::span<const std::uint8_t> data = bytes_of(argv[0]);
    const qx::Session& session = session_for(context, argv[1]);
    if (data.size() > qx::kMaxData) throw qx::Error(static_cast<int>(qx::errc::too_long));
    const std::size_t room = qx::sealed_size_max(data.size());
    Buffer envelope = allocate(room);
    const std::size_t size = session.seal_into(data, qx::MutableByteView(envelope.get(), room), options);
    sqlite3_result_blob64(context, envelope.release(), size, wipe_and_free);
  });
}

// The status code an open would end with, 0..12; the data is wiped at once.
void qx_check(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_check", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    const qx::Session& session = session_for(context, argv[1]);
    const std::span<const std::uint8_t> envelope = bytes_of(argv[0]);
    qx::SecureBytes scratch(qx::opened_size(envelope));
    std::error_code ec;
    static_cast<void>(session.open_into(envelope, scratch, {}, ec));
    if (ec && ec.category() != qx::envelope_category()) throw std::system_error(ec);
    sqlite3_result_int(context, ec.value());
  });
}

// The header's fields as a JSON object, read without a key.
void qx_inspect(sqlite3_context* context, int argc, sqlite3_value** argv) {
  guarded(context, "qx_inspect", [&] {
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    const qx::EnvelopeInfo info = qx::inspect(bytes_of(argv[0]));
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string json = "{\"envelope_length\":" + std::to_string(info.envelope_length) +
                       ",\"header_complete\":" + flag(info.header_complete);
    if (info.header_complete) {
      json += ",\"magic_ok\":" + std::string(flag(info.magic_ok)) + ",\"version\":" + std::to_string(info.version) +
              ",\"data_length\":" + std::to_string(info.data_length) +
              ",\"checksum\":" + std::to_string(info.checksum) + ",\"has_checksum\":" + flag(info.has_checksum()) +
              ",\"compressed\":" + flag(info.compressed()) + ",\"marker\":" + std::to_string(info.marker) +
              ",\"body_length\":" + std::to_string(info.body_length);
    }
    // The messages are fixed ASCII texts without quotes or backslashes.
    json += ",\"structure_code\":" + std::to_string(info.structure_code) + ",\"structure_message\":\"" +
            std::string(qx::error_message(info.structure_code)) + "\"}";
    sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
}

// qx_to_age(envelope, key, recipients...): each recipients argument one "age1..." recipient or several, a line
// each, as in a recipients file. Fresh randomness per call, so not deterministic.
void to_age(sqlite3_context* context, int argc, sqlite3_value** argv, const char* name, bool armored) {
  guarded(context, name, [&] {
    if (argc < 3) throw std::invalid_argument("needs an envelope, a key and at least one recipient");
    if (any_null(argc, argv)) return sqlite3_result_null(context);
    std::vector<qx::age::X25519Recipient> recipients;
    for (int i = 2; i < argc; ++i) {
      for (const auto& r : qx::age::parse_recipients_file(text_of(argv[i]))) recipients.push_back(r);
    }
    const qx::age::Encryptor encryptor = qx::age::Encryptor::for_recipients(std::move(recipients));
    const qx::SecureBytes data = session_for(context, argv[1]).open(bytes_of(argv[0]));
    const std::vector<std::uint8_t> file = encryptor.encrypt(data);
    if (armored) {
      const std::string text = qx::age::armor(file);
      sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      sqlite3_result_blob64(context, file.data(), file.size(), SQLITE_TRANSIENT);
    }
  });
}

void qx_to_age(sqlite3_context* context, int argc, sqlite3_value** argv) {
  to_age(context, argc, argv, "qx_to_age", false);
}

void qx_to_age_armor(sqlite3_context* context, int argc, sqlite3_value** argv) {
  to_age(context, argc, argv, "qx_to_age_armor", true);
}

void qx_default_key(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/) {
  sqlite3_result_text(context, qx::kFactoryDefaultKey.data(), static_cast<int>(qx::kFactoryDefaultKey.size()),
                      SQLITE_STATIC);
}

void qx_unkeyed(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/) {
  sqlite3_result_pointer(context, &unkeyed_marker, kUnkeyedType, nullptr);
}

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

struct Registration {
  const char* name;
  int arguments;  // -1: any number
  Function function;
  bool deterministic;
};

constexpr Registration kFunctions[] = {
    {"qx_open", 2, qx_open, true},
    {"qx_try_open", 2, qx_try_open, true},
    {"qx_open_text", 2, qx_open_text, true},
    {"qx_seal", 2, qx_seal, true},
    {"qx_seal", 3, qx_seal, true},
    {"qx_seal", 4, qx_seal, true},
    {"qx_check", 2, qx_check, true},
    {"qx_inspect", 1, qx_inspect, true},
    {"qx_to_age", -1, qx_to_age, false},
    {"qx_to_age_armor", -1, qx_to_age_armor, false},
    {"qx_default_key", 0, qx_default_key, true},
    {"qx_unkeyed", 0, qx_unkeyed, true},
};

// Each function holds a share of the connection's cache, which goes (wiping its keys) with the last of them: when
// the connection closes.
void release_share(void* share) { delete static_cast<std::shared_ptr<SessionCache>*>(share); }

int register_functions(sqlite3* db, char** error) noexcept {
  try {
    const auto cache = std::make_shared<SessionCache>();
    for (const Registration& r : kFunctions) {
      const int flags = SQLITE_UTF8 | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
      auto* share = new std::shared_ptr<SessionCache>(cache);
      const int rc = sqlite3_create_function_v2(db, r.name, r.arguments, flags, share, r.function, nullptr, nullptr,
                                                release_share);
      if (rc != SQLITE_OK) return rc;  // SQLite has called release_share already
    }
    return SQLITE_OK;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = sqlite3_mprintf("qxenvelope: %s", e.what());
    return SQLITE_NOMEM;
  }
}

}  // namespace
}  // namespace qxsqlite

// The entry point SQLite derives from the file name libqxenvelope_sqlite.so, and the generic one.
extern "C" __attribute__((visibility("default"))) int sqlite3_qxenvelopesqlite_init(sqlite3* db, char** error,
                                                                                    const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return qxsqlite::register_functions(db, error);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error,
                                                                             const sqlite3_api_routines* api) {
  return sqlite3_qxenvelopesqlite_init(db, error, api);
}
