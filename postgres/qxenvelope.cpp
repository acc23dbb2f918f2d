// The SQL functions of the extension: the server's side of the boundary.
//
// The server reports errors with a longjmp, which skips C++ destructors, and C++ exceptions must never reach the
// server. So this file holds no C++ object with a destructor in any frame that can raise an error or allocate
// server memory (palloc can raise too): it detoasts and allocates first, calls the noexcept C++ side in work.cpp,
// which hands back a plain Outcome, tidies up, and only then raises the error, if any.

// PostgreSQL 15 leaves PGDLLEXPORT empty outside Windows; the module is built with hidden visibility, so the
// entry points the server looks up are made visible here.
#define PGDLLEXPORT __attribute__((visibility("default")))

extern "C" {
#include "postgres.h"
// postgres.h first
#include "access/detoast.h"
#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/pg_wchar.h"
#include "storage/ipc.h"
#include "utils/array.h"
#include "utils/builtins.h"
}

#include <qxenvelope/format.h>
#include <qxenvelope/wipe.h>

#include <algorithm>
#include <cstdint>

#include "work.h"

// PostgreSQL 15's PG_FUNCTION_INFO_V1 exports the info function but not the function itself.
#define QX_SQL_FUNCTION(name) \
  PG_FUNCTION_INFO_V1(name);  \
  PGDLLEXPORT Datum name(PG_FUNCTION_ARGS)

extern "C" {
PG_MODULE_MAGIC;

PGDLLEXPORT void _PG_init(void);

QX_SQL_FUNCTION(qx_open);
QX_SQL_FUNCTION(qx_open_text);
QX_SQL_FUNCTION(qx_try_open);
QX_SQL_FUNCTION(qx_try_open_text);
QX_SQL_FUNCTION(qx_seal);
QX_SQL_FUNCTION(qx_check);
QX_SQL_FUNCTION(qx_inspect);
QX_SQL_FUNCTION(qx_to_age);
QX_SQL_FUNCTION(qx_to_age_armor);
QX_SQL_FUNCTION(qx_unkeyed);
QX_SQL_FUNCTION(qx_default_key);
QX_SQL_FUNCTION(qx_error_message);
}

namespace {

// Failures that belong to the row: qx_try_open gives NULL for them and qx_check returns their code. Everything
// else (a key over 56 bytes, memory, an internal fault) is the statement's and raises an error in every function.
bool is_row_fault(int status) {
  switch (status) {
    case 4:   // not an envelope: length or header fields
    case 5:   // no magic
    case 6:   // too long
    case 7:   // old version
    case 8:   // checksum mismatch
    case 12:  // decompression failed
      return true;
    default:
      return false;
  }
}

// The SQLSTATE of a status; the table is in the README.
int sqlstate_of(int status, bool sealing) {
  switch (status) {
    case 1:  // key longer than 56 bytes
    case qxpg::kBadRecipient:
      return ERRCODE_INVALID_PARAMETER_VALUE;
    case 2:   // out of memory
    case 9:   // compressor cannot be initialised (its memory)
    case 11:  // decompressor cannot be initialised (its memory)
      return ERRCODE_OUT_OF_MEMORY;
    case 3:  // no input (the functions are STRICT, so never seen)
      return ERRCODE_NULL_VALUE_NOT_ALLOWED;
    case 4:
    case 5:
    case 7:
      return ERRCODE_INVALID_BINARY_REPRESENTATION;
    case 6:
      return sealing ? ERRCODE_PROGRAM_LIMIT_EXCEEDED : ERRCODE_INVALID_BINARY_REPRESENTATION;
    case 8:
    case 12:
      return ERRCODE_DATA_EXCEPTION;
    default:  // 10 compression failed, kInternal
      return ERRCODE_INTERNAL_ERROR;
  }
}

// Raises the error of a failed Outcome: the library's message, and its code in DETAIL. Call only once every
// secret copy is wiped and no C++ object is alive.
[[noreturn]] void raise(const qxpg::Outcome& outcome, bool sealing) {
  const int status = outcome.status;
  if (status >= 1 && status <= 12) {
    std::size_t length = 0;
    const char* text = qxpg::error_message(status, &length);
    ereport(ERROR, (errcode(sqlstate_of(status, sealing)), errmsg("%s", outcome.message),
                    errdetail("qxenvelope code %d: %.*s.", status, static_cast<int>(length), text)));
  }
  if (status == qxpg::kBadRecipient) {
    ereport(ERROR, (errcode(sqlstate_of(status, sealing)), errmsg("age recipient: %s", outcome.message)));
  }
  ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("qxenvelope internal failure: %s", outcome.message)));
  pg_unreachable();
}

const std::uint8_t* bytes_of(const varlena* value) { return reinterpret_cast<const std::uint8_t*>(VARDATA_ANY(value)); }

// A copy made by detoasting (when the value was compressed or stored out of line), or null when the value was
// used where it lay. Copies of keys and plaintext are wiped before they are freed.
void wipe_copy(varlena* copy) {
  if (copy == nullptr) return;
  qx::secure_wipe(copy, VARSIZE_ANY(copy));
  pfree(copy);
}

varlena* copy_or_null(varlena* detoasted, Datum original) {
  return reinterpret_cast<Pointer>(detoasted) != DatumGetPointer(original) ? detoasted : nullptr;
}

// Detoasts a value that holds a secret. Should detoasting fail (out of memory), `earlier` (a secret copy made
// before, or null) is wiped before the error goes on.
varlena* detoast_secret(Datum original, varlena* earlier) {
  auto* value = reinterpret_cast<varlena*>(DatumGetPointer(original));
  if (earlier == nullptr) return pg_detoast_datum_packed(value);
  varlena* volatile result = nullptr;
  PG_TRY();
  { result = pg_detoast_datum_packed(value); }
  PG_CATCH();
  {
    qx::secure_wipe(earlier, VARSIZE_ANY(earlier));
    PG_RE_THROW();
  }
  PG_END_TRY();
  return result;
}

// The key argument `n`: its bytes in `key`; returns the copy to wipe, or null.
varlena* key_argument(FunctionCallInfo fcinfo, int n, qxpg::KeyArg* key) {
  const Datum original = PG_GETARG_DATUM(n);
  varlena* value = detoast_secret(original, nullptr);
  key->text = VARDATA_ANY(value);
  key->size = VARSIZE_ANY_EXHDR(value);
  return copy_or_null(value, original);
}

// A row's value usually lies in a buffer page that is not in the processor's caches: asking for its first lines
// before the allocation and the key lookup hides much of the wait that the cipher would otherwise meet on its
// first loads (the hardware's own prefetching follows a longer value from there).
void prefetch(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::size_t kLine = 64;
  constexpr std::size_t kAhead = 4096;
  const std::size_t end = std::min(size, kAhead);
  for (std::size_t at = 0; at < end; at += kLine) __builtin_prefetch(bytes + at);
}

bytea* allocate_bytes(std::size_t size) {
  auto* result = static_cast<bytea*>(palloc(VARHDRSZ + size));
  SET_VARSIZE(result, VARHDRSZ + size);
  return result;
}

// The opened data is valid text in the database's encoding (no zero byte either).
bool valid_text(const bytea* data) {
  return pg_verify_mbstr(GetDatabaseEncoding(), VARDATA(data), static_cast<int>(VARSIZE(data) - VARHDRSZ), true);
}

[[noreturn]] void raise_not_text() {
  ereport(ERROR,
          (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
           errmsg("the opened data is not valid text in the database encoding \"%s\"", GetDatabaseEncodingName()),
           errhint("qx_open() returns the data as bytea; convert_from() reads it in another encoding.")));
  pg_unreachable();
}

// The work of qx_open and its variants. Returns the data, or null for a row fault when `tolerant`; raises
// everything else.
bytea* open_envelope(FunctionCallInfo fcinfo, bool tolerant) {
  const bytea* envelope = PG_GETARG_BYTEA_PP(0);  // no secret in it
  const std::uint8_t* bytes = bytes_of(envelope);
  const std::size_t size = VARSIZE_ANY_EXHDR(envelope);
  prefetch(bytes, size);
  const std::size_t room = qxpg::opened_size(bytes, size);
  bytea* result = allocate_bytes(room);
  qxpg::KeyArg key{};
  varlena* key_copy = key_argument(fcinfo, 1, &key);
  qxpg::Outcome outcome =
      qxpg::open_into(key, bytes, size, reinterpret_cast<std::uint8_t*>(VARDATA(result)), room, !tolerant);
  if (outcome.status != 0 && tolerant && !is_row_fault(outcome.status)) {
    // Raised after all: worked out again with its message.
    outcome = qxpg::open_into(key, bytes, size, reinterpret_cast<std::uint8_t*>(VARDATA(result)), room, true);
  }
  wipe_copy(key_copy);
  if (outcome.status != 0) {
    pfree(result);
    if (tolerant && is_row_fault(outcome.status)) return nullptr;
    raise(outcome, false);
  }
  SET_VARSIZE(result, VARHDRSZ + outcome.length);
  return result;
}

Datum open_as_text(FunctionCallInfo fcinfo, bool tolerant) {
  bytea* data = open_envelope(fcinfo, tolerant);
  if (data == nullptr) PG_RETURN_NULL();
  if (!valid_text(data)) {
    qx::secure_wipe(data, VARSIZE(data));
    pfree(data);
    if (tolerant) PG_RETURN_NULL();
    raise_not_text();
  }
  PG_RETURN_TEXT_P(data);
}

// The recipients of qx_to_age as the C++ side takes them.
qxpg::TextArg* recipients_argument(FunctionCallInfo fcinfo, int n, std::size_t* count) {
  ArrayType* array = PG_GETARG_ARRAYTYPE_P(n);
  Datum* elements = nullptr;
  bool* nulls = nullptr;
  int length = 0;
  deconstruct_array(array, TEXTOID, -1, false, TYPALIGN_INT, &elements, &nulls, &length);
  auto* recipients = static_cast<qxpg::TextArg*>(palloc0(sizeof(qxpg::TextArg) * std::max(length, 1)));
  for (int i = 0; i < length; ++i) {
    if (nulls[i]) {
      ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("age recipient %d is NULL", i + 1)));
    }
    const varlena* element = pg_detoast_datum_packed(reinterpret_cast<varlena*>(DatumGetPointer(elements[i])));
    recipients[i] = {VARDATA_ANY(element), VARSIZE_ANY_EXHDR(element)};
  }
  *count = static_cast<std::size_t>(length);
  return recipients;
}

Datum to_age(FunctionCallInfo fcinfo, bool armored) {
  const bytea* envelope = PG_GETARG_BYTEA_PP(0);
  std::size_t count = 0;
  const qxpg::TextArg* recipients = recipients_argument(fcinfo, 2, &count);
  qxpg::KeyArg key{};
  varlena* key_copy = key_argument(fcinfo, 1, &key);
  const qxpg::Outcome outcome =
      qxpg::to_age(key, bytes_of(envelope), VARSIZE_ANY_EXHDR(envelope), recipients, count, armored);
  wipe_copy(key_copy);
  if (outcome.status != 0) raise(outcome, false);
  // The age file is staged on the C++ side; it is ciphertext, so an error here leaves nothing secret behind.
  bytea* result = allocate_bytes(outcome.length);
  qxpg::take_staged(reinterpret_cast<std::uint8_t*>(VARDATA(result)));
  PG_RETURN_POINTER(result);
}

text* text_of(const char* value) { return cstring_to_text(value); }

void wipe_at_exit(int /*code*/, Datum /*arg*/) { qxpg::clear_sessions(); }

}  // namespace

extern "C" {

void _PG_init(void) { on_proc_exit(wipe_at_exit, 0); }

Datum qx_open(PG_FUNCTION_ARGS) { PG_RETURN_BYTEA_P(open_envelope(fcinfo, false)); }

Datum qx_try_open(PG_FUNCTION_ARGS) {
  bytea* data = open_envelope(fcinfo, true);
  if (data == nullptr) PG_RETURN_NULL();
  PG_RETURN_BYTEA_P(data);
}

Datum qx_open_text(PG_FUNCTION_ARGS) { return open_as_text(fcinfo, false); }

Datum qx_try_open_text(PG_FUNCTION_ARGS) { return open_as_text(fcinfo, true); }

Datum qx_seal(PG_FUNCTION_ARGS) {
  const Datum data_datum = PG_GETARG_DATUM(0);
  const bool checksum = PG_GETARG_BOOL(2);
  const bool compress = PG_GETARG_BOOL(3);
  // Sized from the value's length before it is detoasted, so that no allocation fails while a plaintext copy is
  // unwiped. Data over the limit is refused by the library, before it writes anything.
  const std::size_t announced = toast_raw_datum_size(data_datum) - VARHDRSZ;
  const std::size_t room = qx::sealed_size_max(std::min(announced, qx::kMaxData));
  bytea* result = allocate_bytes(room);
  qxpg::KeyArg key{};
  varlena* key_copy = key_argument(fcinfo, 1, &key);
  varlena* data = detoast_secret(data_datum, key_copy);
  varlena* data_copy = copy_or_null(data, data_datum);
  const qxpg::Outcome outcome = qxpg::seal_into(key, bytes_of(data), VARSIZE_ANY_EXHDR(data), checksum, compress,
                                                reinterpret_cast<std::uint8_t*>(VARDATA(result)), room);
  wipe_copy(data_copy);
  wipe_copy(key_copy);
  if (outcome.status != 0) {
    // A seal that fails part way may have left compressed data not yet enciphered.
    qx::secure_wipe(result, VARHDRSZ + room);
    pfree(result);
    raise(outcome, true);
  }
  SET_VARSIZE(result, VARHDRSZ + outcome.length);
  PG_RETURN_BYTEA_P(result);
}

Datum qx_check(PG_FUNCTION_ARGS) {
  const bytea* envelope = PG_GETARG_BYTEA_PP(0);
  const std::uint8_t* bytes = bytes_of(envelope);
  const std::size_t size = VARSIZE_ANY_EXHDR(envelope);
  prefetch(bytes, size);
  qxpg::KeyArg key{};
  varlena* key_copy = key_argument(fcinfo, 1, &key);
  qxpg::Outcome outcome = qxpg::check(key, bytes, size, false);
  if (outcome.status != 0 && !is_row_fault(outcome.status)) outcome = qxpg::check(key, bytes, size, true);
  wipe_copy(key_copy);
  if (outcome.status != 0 && !is_row_fault(outcome.status)) raise(outcome, false);
  PG_RETURN_INT32(outcome.status);
}

Datum qx_inspect(PG_FUNCTION_ARGS) {
  const bytea* envelope = PG_GETARG_BYTEA_PP(0);
  const qxpg::Header header = qxpg::inspect(bytes_of(envelope), VARSIZE_ANY_EXHDR(envelope));
  TupleDesc descriptor = nullptr;
  if (get_call_result_type(fcinfo, nullptr, &descriptor) != TYPEFUNC_COMPOSITE) {
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("qx_inspect must be called for a row")));
  }
  descriptor = BlessTupleDesc(descriptor);
  constexpr int kFields = 11;
  if (descriptor->natts != kFields) {
    ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                    errmsg("qx_inspect: the row type has %d fields, not %d", descriptor->natts, kFields)));
  }
  Datum values[kFields] = {};
  bool nulls[kFields] = {};
  const bool complete = header.header_complete;
  values[0] = Int32GetDatum(static_cast<int32>(header.envelope_length));
  values[1] = BoolGetDatum(complete);
  bytea* magic = allocate_bytes(sizeof header.magic);
  std::copy(header.magic, header.magic + sizeof header.magic, reinterpret_cast<std::uint8_t*>(VARDATA(magic)));
  values[2] = PointerGetDatum(magic);
  values[3] = BoolGetDatum(header.magic_ok);
  values[4] = Int16GetDatum(header.version);
  values[5] = Int64GetDatum(header.data_length);
  values[6] = Int64GetDatum(header.checksum);
  values[7] = BoolGetDatum(header.marker != -1);
  values[8] = Int32GetDatum(header.marker);
  values[9] = Int32GetDatum(static_cast<int32>(header.body_length));
  values[10] = Int32GetDatum(header.structure_code);
  // Without the 28 header bytes there are no fields to show.
  for (int i = 2; i < 10; ++i) nulls[i] = !complete;
  PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(descriptor, values, nulls)));
}

Datum qx_to_age(PG_FUNCTION_ARGS) { return to_age(fcinfo, false); }

Datum qx_to_age_armor(PG_FUNCTION_ARGS) { return to_age(fcinfo, true); }

Datum qx_unkeyed(PG_FUNCTION_ARGS) {
  static_cast<void>(fcinfo);
  PG_RETURN_TEXT_P(text_of(qxpg::unkeyed_marker()));
}

Datum qx_default_key(PG_FUNCTION_ARGS) {
  static_cast<void>(fcinfo);
  PG_RETURN_TEXT_P(text_of(qxpg::factory_default_key()));
}

Datum qx_error_message(PG_FUNCTION_ARGS) {
  std::size_t length = 0;
  const char* message = qxpg::error_message(PG_GETARG_INT32(0), &length);
  PG_RETURN_TEXT_P(cstring_to_text_with_len(message, static_cast<int>(length)));
}

}  // extern "C"
