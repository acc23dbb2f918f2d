// The record loop: a window of lines read, transformed by the workers, written in order, then the next window.
#include "cli/records.h"

#include <qxenvelope/session.h>
#include <qxenvelope/wipe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/line_reader.h"
#include "cli/messages.h"
#include "cli/path_identity.h"
#include "cli/progress.h"
#include "cli/publication.h"
#include "cli/record_line.h"
#include "cli/secret_line.h"
#include "cli/terminal.h"
#include "cli/text_forms.h"
#include "cli/worker_pool.h"

namespace qxenv {
namespace {

// A window holds at most this many records, or this many bytes of lines read, or (about) this many bytes of lines
// written: the memory a run needs, however long its stream and however much each record grows when opened.
constexpr std::size_t kWindowRecords = 4096;
constexpr std::size_t kWindowBytes = std::size_t{32} << 20;
constexpr std::size_t kWindowOutBytes = std::size_t{32} << 20;
// Output is written in pieces of about this size.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// "the second" for 2: how the messages name a field.
std::string ordinal(std::size_t n) {
  static constexpr const char* kNames[] = {"first", "second",  "third",  "fourth", "fifth",
                                           "sixth", "seventh", "eighth", "ninth",  "tenth"};
  return n >= 1 && n <= 10 ? std::string("the ") + kNames[n - 1] : "field " + std::to_string(n);
}

struct Outcome {
  std::string line;  // what is written
  bool failed = false;
  bool dropped = false;  // nothing is written for the line
  int code = 0;          // the library's code, 0 for a failure of the text forms
  std::string message;
};

class RecordTransform {
 public:
  RecordTransform(const Options& options, const Credentials& credentials)
      : options_(options), session_(credentials.session()), keys_(credentials.ring()), age_(credentials.age()) {}

  void run(Record& record, Outcome& outcome) const {
    try {
      outcome.line = transform(record);
    } catch (const qx::Error& e) {
      fail(record, outcome, e.code(), e.what());
    } catch (const Failure& f) {
      fail(record, outcome, 0, f.what());
    } catch (const std::exception& e) {  // the age writer's, or out of memory: a worker must not throw
      fail(record, outcome, 0, e.what());
    }
  }

 private:
  [[noreturn]] static void refuse(const std::string& message) { throw Failure("", message); }

  std::string transform(const Record& record) const {
    if (record.too_long) refuse("line longer than 1 MiB (" + std::to_string(record.length) + " bytes)");
    const std::vector<std::string_view> fields = split_fields(record.line);
    const std::size_t index = options_.field == 0 ? 0 : options_.field - 1;
    if (index >= fields.size()) {
      refuse("line " + std::to_string(record.number) + " has " + count_of(fields.size(), "field") + "; --field " +
             std::to_string(options_.field) + " asks for " + ordinal(options_.field));
    }
    const std::string_view value = options_.field == 0 ? std::string_view(record.line) : fields[index];
    if (value == kNullField) return record.line;
    std::string field = options_.command == Command::kSeal      ? seal(value)
                        : options_.command == Command::kMigrate ? migrate(value)
                                                                : open(value);
    std::string line = options_.field == 0 ? std::move(field) : join_with(fields, index, field);
    wipe(field);
    return line;
  }

  std::string seal(std::string_view value) const {
    std::optional<std::vector<std::uint8_t>> data = decode_field(value, options_.data_form);
    if (!data) {
      refuse(options_.data_form == FieldForm::kText
                 ? std::string("not valid text data: a backslash ends the field")
                 : std::string("not valid ") + form_name(options_.data_form) + " data");
    }
    qx::SecureBytes plain(data->begin(), data->end());
    qx::secure_wipe(data->data(), data->size());
    const std::vector<std::uint8_t> envelope =
        session_.seal(plain, {.checksum = options_.checksum, .compress = options_.compress});
    return *encode_field(envelope, envelope_form());
  }

  qx::SecureBytes open_field(std::string_view value) const {
    const std::optional<std::vector<std::uint8_t>> envelope = decode_field(value, envelope_form());
    if (!envelope) refuse(std::string("not a valid ") + form_name(envelope_form()) + " envelope");
    return keys_.open(*envelope).data;
  }

  std::string open(std::string_view value) const {
    const qx::SecureBytes data = open_field(value);
    std::optional<std::string> text = encode_field(data, options_.data_form);
    if (!text) refuse(std::string("the data cannot be written as ") + form_name(options_.data_form));
    return std::move(*text);
  }

  // The age file of the envelope's data, in base64 (no line breaks in a field).
  std::string migrate(std::string_view value) const {
    const qx::SecureBytes data = open_field(value);
    return *encode_field(age_->encrypt(data), FieldForm::kBase64);
  }

  [[nodiscard]] FieldForm envelope_form() const noexcept {
    return options_.format == EnvelopeFormat::kBase64 ? FieldForm::kBase64 : FieldForm::kHex;
  }

  void fail(const Record& record, Outcome& outcome, int code, const std::string& message) const {
    outcome.failed = true;
    outcome.code = code;
    outcome.message = message;
    outcome.line.clear();
    if (!options_.keep_going) return;
    if (options_.field == 0) {
      outcome.line = kNullField;
      return;
    }
    // The failed field becomes NULL and the others pass through; a line short of the field gets NULLs up to it.
    const std::size_t index = options_.field - 1;
    std::vector<std::string_view> fields = split_fields(record.line);
    if (record.too_long) {
      // Of a line too long to hold, the fields before the failed one are kept when they were read whole; the
      // rest, not held, become NULL too. The line is dropped when not even those were held.
      const std::size_t whole = fields.size() - 1;  // the last piece held may be cut short
      if (whole < index) {
        outcome.dropped = true;
        outcome.message += index == 1
                               ? std::string("; its first field does not fit in 1 MiB: line dropped")
                               : "; its first " + count_of(index, "field") + " do not fit in 1 MiB: line dropped";
        return;
      }
      fields.resize(index);
      fields.resize(std::max(record.tabs + 1, index + 1), kNullField);
      outcome.message += "; written with " + count_of(index, "field") + " kept and \\N in the others";
    } else if (fields.size() <= index) {
      fields.resize(index + 1, kNullField);
    }
    outcome.line = join_with(fields, index, kNullField);
  }

  const Options& options_;
  const qx::Session& session_;  // sealing
  const qx::KeyRing& keys_;     // opening
  const qx::age::Encryptor* age_;
};

}  // namespace

int run_records(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) FileStream::check_readable(input);
  credentials.unlock();
  const RecordTransform transform(options, credentials);

  std::optional<StreamingFile> file;
  if (!is_standard_output(options.output)) {
    file.emplace(options.output, overwrite_if(options.force),
                 options.command == Command::kOpen ? Visibility::kPrivate : Visibility::kNormal);
  }
  const auto emit = [&](std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (file) {
      file->write(bytes);
    } else {
      FileStream::standard_output().write_all(bytes);
    }
    wipe(text);
  };

  // With -p, scrypt's memory per record may allow fewer workers than asked for.
  const std::size_t workers = credentials.parallel_limit(workers_wanted(options.jobs));
  Progress progress = Progress::rate("records", stderr_is_terminal() && !options.quiet);
  std::size_t done = 0;
  std::size_t failed = 0;
  std::vector<Record> window;  // read and not yet written
  std::vector<Outcome> outcomes;
  std::string out;
  out.reserve(2 * kWriteChunk);  // grown rarely: a grown buffer leaves opened data in released memory
  const auto wipe_all = [&] {
    wipe(out);
    for (auto& o : outcomes) wipe(o.line);
    for (auto& r : window) wipe(r.line);
  };

  for (std::size_t in = 0; in < inputs.size(); ++in) {
    LineReader reader(FileStream::open_for_read(inputs[in]));
    std::size_t number = 0;
    bool more = true;
    while (more || !window.empty()) {
      // Fill the window up.
      std::size_t bytes = 0;
      for (const Record& r : window) bytes += r.line.size();
      while (more && window.size() < kWindowRecords && bytes < kWindowBytes) {
        Record record;
        if (!reader.next(record)) {
          more = false;
          break;
        }
        record.number = ++number;
        record.source = reader.name();
        bytes += record.line.size();
        window.push_back(std::move(record));
      }
      // Transform its first records in parallel, as many as the written lines' budget allows (at least one, and
      // the few the other workers had started); the rest wait for the next round.
      outcomes.assign(window.size(), Outcome{});
      std::atomic<std::size_t> out_bytes{0};
      const std::size_t taken = share_work(window.size(), workers, [&](std::size_t i) {
        transform.run(window[i], outcomes[i]);
        const std::size_t size = outcomes[i].line.size() + 1;
        return out_bytes.fetch_add(size, std::memory_order_relaxed) + size < kWindowOutBytes;
      });
      // Write them in order; without --keep-going nothing after a failure is written.
      for (std::size_t i = 0; i < taken; ++i) {
        Outcome& o = outcomes[i];
        if (o.failed) {
          ++failed;
          const std::string where = window[i].source + ":" + std::to_string(window[i].number);
          const std::string code = o.code != 0 ? "code " + std::to_string(o.code) + ": " : "";
          print_failure(where, code + o.message);
          if (!options.keep_going) {
            emit(out);
            wipe_all();
            return kExitFailed;
          }
        }
        if (!o.dropped) {
          out += o.line;
          out += '\n';
        }
        wipe(o.line);
        wipe(window[i].line);
        if (out.size() >= kWriteChunk) emit(out);
      }
      emit(out);
      window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(taken));
      done += taken;
      progress.advance(taken);
    }
  }
  if (file) file->commit();
  if (failed != 0 || !options.quiet) {
    if (options.keep_going || failed != 0) {
      std::fprintf(stderr, "qxenv: %zu records, %zu failed\n", done, failed);
    }
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace qxenv
