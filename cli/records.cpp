// The record loop: a window of lines read, transformed by the workers, written in order, then the next window.
#include "cli/records.h"

#include <qxenvelope/session.h>
#include <qxenvelope/wipe.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "cli/failure.h"
#include "cli/file_stream.h"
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

// A window holds at most this many records or bytes of lines: the memory a run needs, however long its stream.
constexpr std::size_t kWindowRecords = 4096;
constexpr std::size_t kWindowBytes = std::size_t{32} << 20;

// Lines from a file stream, each at most kMaxRecordLine bytes; a longer one is reported as such and skipped.
class LineReader {
 public:
  explicit LineReader(FileStream stream) : stream_(std::move(stream)) {}
  ~LineReader() { qx::secure_wipe(buffer_.get(), kBuffer); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line (without "\n" or "\r\n") into `line`; false at the end. `too_long` is set for a line over the
  // limit, whose bytes are not kept.
  bool next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    for (;;) {
      if (at_ == filled_) {
        if (!fill()) return any && finish(line);
      }
      any = true;
      const char* start = buffer_.get() + at_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - at_));
      const std::size_t take = newline != nullptr ? static_cast<std::size_t>(newline - start) : filled_ - at_;
      if (!too_long && line.size() + take <= kMaxRecordLine) {
        line.append(start, take);
      } else {
        too_long = true;
        wipe(line);
      }
      at_ += take;
      if (newline != nullptr) {
        ++at_;
        return finish(line);
      }
    }
  }

  [[nodiscard]] const std::string& name() const noexcept { return stream_.name(); }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  bool finish(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  bool fill() {
    const std::size_t n = stream_.read_some(std::span<char>(buffer_.get(), kBuffer));
    at_ = 0;
    filled_ = n;
    return n > 0;
  }

  FileStream stream_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

struct Record {
  std::string line;
  std::string source;  // input name
  std::size_t number = 0;
  bool too_long = false;
};

struct Outcome {
  std::string line;  // what is written
  bool failed = false;
  int code = 0;  // the library's code, 0 for a failure of the text forms
  std::string message;
};

class RecordTransform {
 public:
  RecordTransform(const Options& options, const Credentials& credentials)
      : options_(options), session_(credentials.session()), age_(credentials.age()) {}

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
    if (record.too_long) refuse("line longer than 1 MiB");
    const std::vector<std::string_view> fields = split_fields(record.line);
    const std::size_t index = options_.field == 0 ? 0 : options_.field - 1;
    if (index >= fields.size()) refuse("line has " + std::to_string(fields.size()) + " fields");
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
    if (!data) refuse(std::string("not valid ") + form_name(options_.data_form) + " data");
    qx::SecureBytes plain(data->begin(), data->end());
    qx::secure_wipe(data->data(), data->size());
    const std::vector<std::uint8_t> envelope =
        session_.seal(plain, {.checksum = options_.checksum, .compress = options_.compress});
    return *encode_field(envelope, envelope_form());
  }

  qx::SecureBytes open_field(std::string_view value) const {
    const std::optional<std::vector<std::uint8_t>> envelope = decode_field(value, envelope_form());
    if (!envelope) refuse(std::string("not a valid ") + form_name(envelope_form()) + " envelope");
    return session_.open(*envelope);
  }

  std::string open(std::string_view value) const {
    const qx::SecureBytes data = open_field(value);
    std::optional<std::string> text = encode_field(data, options_.data_form);
    if (!text) refuse("the data holds a tab, a line break or a backslash, which text fields cannot carry");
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
    if (!options_.keep_going || record.too_long) {
      outcome.line.clear();
      return;
    }
    // The failed field becomes NULL; the others pass through.
    const std::vector<std::string_view> fields = split_fields(record.line);
    const std::size_t index = options_.field == 0 ? 0 : options_.field - 1;
    outcome.line =
        options_.field == 0 || index >= fields.size() ? std::string(kNullField) : join_with(fields, index, kNullField);
  }

  const Options& options_;
  const qx::Session& session_;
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
  std::vector<Record> window;
  std::vector<Outcome> outcomes;
  std::string out;

  for (std::size_t in = 0; in < inputs.size(); ++in) {
    LineReader reader(FileStream::open_for_read(inputs[in]));
    std::size_t number = 0;
    bool more = true;
    while (more) {
      // Fill a window.
      window.clear();
      std::size_t bytes = 0;
      while (window.size() < kWindowRecords && bytes < kWindowBytes) {
        Record record;
        if (!reader.next(record.line, record.too_long)) {
          more = false;
          break;
        }
        record.number = ++number;
        record.source = reader.name();
        bytes += record.line.size();
        window.push_back(std::move(record));
      }
      // Transform it in parallel.
      outcomes.assign(window.size(), Outcome{});
      share_work(window.size(), workers, [&](std::size_t i) {
        transform.run(window[i], outcomes[i]);
        return true;
      });
      // Write it in order; without --keep-going nothing after a failure is written.
      for (std::size_t i = 0; i < window.size(); ++i) {
        Outcome& o = outcomes[i];
        if (o.failed) {
          ++failed;
          const std::string where = window[i].source + ":" + std::to_string(window[i].number);
          const std::string code = o.code != 0 ? "code " + std::to_string(o.code) + ": " : "";
          print_failure(where, code + o.message);
          if (!options.keep_going) {
            emit(out);
            for (auto& rest : outcomes) wipe(rest.line);
            for (auto& r : window) wipe(r.line);
            return kExitFailed;
          }
        }
        out += o.line;
        out += '\n';
        wipe(o.line);
        wipe(window[i].line);
      }
      emit(out);
      done += window.size();
      progress.advance(window.size());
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
