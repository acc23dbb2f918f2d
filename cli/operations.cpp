// The operations over the library's session and the age writer; plaintext is wiped or kept in wiping buffers.
#include "cli/operations.h"

#include <qxenvelope/envelope.h>
#include <qxenvelope/session.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "age/armor.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/messages.h"
#include "cli/path_identity.h"
#include "cli/secret_line.h"
#include "cli/text_forms.h"

namespace qxenv {
namespace {

// Envelopes are at most a few tens of kilobytes even as text; anything far beyond is not one.
constexpr std::size_t kEnvelopeInputLimit = std::size_t{1} << 20;

Failure too_long(const std::string& path) {
  return {input_name(path), std::string(qx::error_message(static_cast<int>(qx::errc::too_long)))};
}

void seal_one(const Options& options, const qx::Session& session, const std::string& input, const std::string& output,
              const Deliver& deliver) {
  std::vector<std::uint8_t> data = read_input(input, qx::kMaxData);
  const ScopedWipe wipe_data(data);
  if (data.size() > qx::kMaxData) throw too_long(input);
  std::vector<std::uint8_t> envelope;
  try {
    envelope = session.seal(data, {.checksum = options.checksum, .compress = options.compress});
  } catch (const qx::Error& e) {
    throw Failure(input_name(input), e.what());
  }
  if (options.checksum && !qx::inspect(envelope).has_checksum()) {
    notice(options, input_name(input) + ": the checksum of this data is 0, which means none: no checksum stored");
  }
  deliver(output, encode_envelope(std::move(envelope), options.format), Visibility::kNormal);
}

// The data of the envelope in `input`; open and migrate fail alike, with the same messages.
qx::SecureBytes open_envelope(const Options& options, const Credentials& credentials, const std::string& input) {
  const std::vector<std::uint8_t> envelope = read_envelope(input, options);
  qx::KeyRing::Opened opened = open_with_keys(credentials.ring(), envelope, input_name(input));
  // Without a checksum a wrong key gives data of the right length that is not the data. (A ring of several keys
  // opens such an envelope only when the body's inflation decided.)
  static std::once_flag said;
  if (credentials.ring().size() == 1 && !qx::inspect(envelope).has_checksum()) {
    std::call_once(said, [&] { notice(options, "no checksum stored: the key was not verified"); });
  }
  return std::move(opened.data);
}

// The data goes from the envelope into the age file without touching the disk.
void migrate_one(const Options& options, const Credentials& credentials, const std::string& input,
                 const std::string& output, const Deliver& deliver) {
  const qx::SecureBytes data = open_envelope(options, credentials, input);
  const std::vector<std::uint8_t> file = credentials.age()->encrypt(data);
  if (!options.age_armor) return deliver(output, file, Visibility::kNormal);
  const std::string armoured = qx::age::armor(file);
  deliver(output, {reinterpret_cast<const std::uint8_t*>(armoured.data()), armoured.size()}, Visibility::kNormal);
}

// What --format hex or base64 should have been when the input plainly starts as another form does: read as asked,
// it would only give a structural error about bytes nobody wrote. Every envelope starts with "QX" and a zero byte,
// so its hex text starts with 515800 (after PostgreSQL's \x) and its base64 text with UVgA.
std::optional<std::string> form_hint(const std::vector<std::uint8_t>& input, EnvelopeFormat asked) {
  if (asked == EnvelopeFormat::kRaw) return std::nullopt;  // the reader of raw text says so itself
  std::optional<EnvelopeFormat> actual;
  std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (text.starts_with(std::string_view("QX\0", 3))) {
    actual = EnvelopeFormat::kRaw;
  } else {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    text = start == std::string_view::npos ? std::string_view() : without_bytea_prefix(text.substr(start));
    const auto starts_as = [&text](std::string_view prefix) {
      return text.size() >= prefix.size() &&
             std::ranges::equal(text.substr(0, prefix.size()), prefix,
                                [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    };
    if (starts_as("515800")) actual = EnvelopeFormat::kHex;
    if (text.starts_with("UVgA")) actual = EnvelopeFormat::kBase64;
  }
  if (!actual || *actual == asked) return std::nullopt;
  std::string hint = std::string("not ") + form_name(asked) + " text but ";
  hint += *actual == EnvelopeFormat::kRaw ? std::string("a raw envelope")
                                          : std::string(form_name(*actual)) + " text of an envelope";
  return hint + ": use --format " + form_name(*actual);
}

}  // namespace

qx::KeyRing::Opened open_with_keys(const qx::KeyRing& keys, std::span<const std::uint8_t> envelope,
                                   const std::string& name) {
  try {
    return keys.open(envelope);
  } catch (const qx::Error& e) {
    throw Failure(name, e.what());
  } catch (const std::system_error& e) {  // the ring cannot tell which key
    throw Failure(name, e.code().message());
  }
}

std::string describe_match(const qx::RingMatch& match, const std::vector<std::string>& key_labels) {
  const std::string& label = key_labels.at(match.key);
  const std::string by = label.empty() ? "" : "with " + label + ", ";
  switch (match.attribution) {
    case qx::Attribution::checksum:
      return by + "checksum verified";
    case qx::Attribution::only_inflater:
      return key_labels.size() == 1 ? "but stores no checksum: the key was not verified"
                                    : by + "the only key of the ring that inflates it (no checksum stored)";
    default:
      return "but stores no checksum: the key was not verified";
  }
}

std::vector<std::uint8_t> read_envelope(const std::string& path, const Options& options) {
  std::vector<std::uint8_t> input = read_input(path, kEnvelopeInputLimit);
  if (input.size() > kEnvelopeInputLimit) throw too_long(path);
  if (options.format_given) {
    if (const auto hint = form_hint(input, options.format)) throw Failure(input_name(path), *hint);
  }
  return decode_envelope(std::move(input), options.format, options.format_given, input_name(path));
}

void process_one(const Options& options, const Credentials& credentials, const std::string& input,
                 const std::string& output, const Deliver& deliver) {
  switch (options.command) {
    case Command::kSeal:
      return seal_one(options, credentials.session(), input, output, deliver);
    case Command::kMigrate:
      return migrate_one(options, credentials, input, output, deliver);
    default:
      return deliver(output, open_envelope(options, credentials, input), Visibility::kPrivate);
  }
}

int run_single(const Options& options, Credentials& credentials, const std::string& input) {
  const bool to_stdout = is_standard_output(options.output);
  // Before asking for a key, so that nobody types one for nothing.
  FileStream::check_readable(input);
  if (!to_stdout) check_can_create(options.output, overwrite_if(options.force));
  credentials.unlock();
  const Deliver publish_now = [&options](const std::string& output, std::span<const std::uint8_t> bytes,
                                         Visibility visibility) {
    if (is_standard_output(output)) {
      FileStream::standard_output().write_all(bytes);
    } else {
      publish_file(output, bytes, overwrite_if(options.force), visibility);
    }
  };
  process_one(options, credentials, input, options.output, publish_now);
  return kExitOk;
}

}  // namespace qxenv
