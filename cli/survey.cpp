// The survey: each item read, judged and counted once; copies found by a digest of the envelope.
#include "cli/survey.h"

#include <qxenvelope/envelope.h>
#include <qxenvelope/error.h>
#include <qxenvelope/key_ring.h>
#include <qxenvelope/text.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "age/sodium.h"
#include "cli/batch_inputs.h"
#include "cli/display_name.h"
#include "cli/failure.h"
#include "cli/file_stream.h"
#include "cli/inspect_report.h"
#include "cli/line_reader.h"
#include "cli/messages.h"
#include "cli/publication.h"
#include "cli/record_line.h"
#include "cli/survey_html.h"
#include "cli/text_forms.h"

namespace qxenv {
namespace {

// A file larger than this holds no envelope (nor the text of one).
constexpr std::size_t kItemLimit = std::size_t{1} << 20;
// Width of the digest that keys copies_, shown in the report as 32 hex characters; two different
// envelopes with the same digest would be counted as copies of each other.
constexpr std::size_t kDigestBytes = 16;
// At most this many groups of copies are kept by finish(); the others still count in
// duplicate_groups and duplicates.
constexpr std::size_t kLargestGroups = 10;

// The outcome of a structural fault, by the code the reader would fail with.
std::string structure_outcome(const qx::EnvelopeInfo& info) {
  // Any code other than these three becomes "bad length" when the whole header was read and "too
  // short" when it was not.
  switch (static_cast<qx::errc>(info.structure_code)) {
    case qx::errc::no_magic:
      return "no magic";
    case qx::errc::too_long:
      return "too long";
    case qx::errc::old_version:
      return "old version";
    default:
      return info.header_complete ? "bad length" : "too short";
  }
}

// Builds a SurveySummary one item at a time: count_failure or count_envelope once per item, then
// finish() after the last. options_ is a reference, so the Options passed in must outlive the
// Survey.
class Survey {
 public:
  // keys == nullptr means a structure-only survey; labels are then ignored. opened_by_key gets one
  // slot per label, and count_envelope indexes it with the ring's key index.
  Survey(const Options& options, const qx::KeyRing* keys, const std::vector<std::string>& labels)
      : options_(options), keys_(keys) {
    summary_.keyed = keys != nullptr;
    if (keys != nullptr) {
      summary_.key_labels = labels;
      // A single key has no label of its own in messages; the report still names it.
      if (summary_.key_labels.size() == 1 && summary_.key_labels.front().empty()) summary_.key_labels.front() = "key";
      summary_.opened_by_key.assign(labels.size(), 0);
    }
    // Runs before any item is counted, so count_copy's crypto_generichash always comes after it.
    qx::age::ensure_sodium();
  }

  // An item that could not be had as an envelope at all.
  void count_failure(const std::string& item, const std::string& outcome, const std::string& reason,
                     const char* form = nullptr) {
    // A failure adds to items and outcomes only: it has no digest, so it counts neither in copies
    // nor in distinct envelopes, and its JSON line carries no code. The form is counted only when
    // the caller names one; unreadable and over-long items pass none.
    ++summary_.items;
    ++summary_.outcomes[outcome];
    if (form != nullptr) ++summary_.text_forms[form];
    if (options_.json) {
      std::string line = "{\"item\":" + json_string(item) + ",\"outcome\":" + json_string(outcome) +
                         ",\"reason\":" + json_string(reason);
      if (form != nullptr) line += ",\"form\":\"" + std::string(form) + "\"";
      print_json(line + "}\n");
    }
  }

  // The outcome is decided in order: a structural fault first, then "sound structure" when there
  // is no key, and otherwise the ring's verdict. code starts as the structure code, becomes -1 for
  // "cannot tell" (printed as the string "cannot_tell"), and becomes the error's value when the
  // ring fails.
  void count_envelope(const std::string& item, const std::vector<std::uint8_t>& envelope, const char* form) {
    ++summary_.items;
    ++summary_.text_forms[form];
    const qx::EnvelopeInfo info = qx::inspect(envelope);
    std::string outcome;
    int code = info.structure_code;
    std::optional<qx::RingMatch> match;
    if (!info.structure_ok()) {
      outcome = structure_outcome(info);
    } else if (keys_ == nullptr) {
      outcome = "sound structure";
    } else {
      std::error_code ec;
      const qx::RingMatch m = keys_->check(envelope, ec);
      if (!ec) {
        outcome = "opened";
        match = m;
        ++summary_.opened_by_key[m.key];
        ++summary_.attributions[qx::attribution_name(m.attribution)];
      } else if (ec == qx::key_ring_errc::cannot_tell) {
        outcome = "cannot tell which key";
        code = -1;
      } else {
        // A checksum mismatch and a failed decompression share one outcome because either can come
        // from the wrong key or from damaged bytes; any other error names its outcome by its
        // message text.
        outcome = ec == qx::errc::checksum_mismatch || ec == qx::errc::decompress_failed ? "wrong key or damaged"
                                                                                         : ec.message();
        code = ec.value();
      }
    }
    ++summary_.outcomes[outcome];
    // The version of what is an envelope at least by its magic (old versions among them); other files' bytes there
    // mean nothing.
    if (info.header_complete && info.magic_ok) ++summary_.versions[info.version];
    // Only sound envelopes reach count_shape, so with_checksum + without_checksum equals the
    // number of sound envelopes, which finish() uses for the mean.
    if (info.structure_ok()) count_shape(info);
    // Every decoded envelope is digested, whatever its outcome, so damaged copies are grouped too.
    const std::string* copy_of = count_copy(item, envelope);
    if (options_.json) print_item(item, form, info, outcome, code, match, copy_of);
  }

  // The summary: the counts finished (the largest groups of copies chosen).
  SurveySummary finish() {
    // Only digests seen two or more times form a group, and each contributes copies - 1
    // duplicates: three identical items give 1 group and 2 duplicates. distinct_envelopes counts
    // every digest, singles included.
    std::vector<SurveySummary::DuplicateGroup> groups;
    for (const auto& [digest, group] : copies_) {
      if (group.copies < 2) continue;
      ++summary_.duplicate_groups;
      summary_.duplicates += group.copies - 1;
      groups.push_back({group.copies, group.first, qx::to_hex(digest)});
    }
    summary_.distinct_envelopes = copies_.size();
    // Most copies first; on a tie, the group whose first item name sorts lower comes first, so the
    // result does not depend on the hash map's order.
    const auto larger = [](const SurveySummary::DuplicateGroup& a, const SurveySummary::DuplicateGroup& b) {
      return a.copies != b.copies ? a.copies > b.copies : a.first < b.first;
    };
    const std::size_t keep = std::min(groups.size(), kLargestGroups);
    std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(keep), groups.end(), larger);
    groups.resize(keep);
    summary_.largest_groups = std::move(groups);
    const std::size_t lengths = summary_.with_checksum + summary_.without_checksum;
    // With no sound envelope the mean is 0 rather than 0/0.
    summary_.length_mean = lengths == 0 ? 0 : static_cast<double>(length_sum_) / static_cast<double>(lengths);
    return summary_;
  }

 private:
  // copies counts the items with this digest; first is the name of the earliest of them, the item
  // later copies are reported against.
  struct Group {
    std::size_t copies = 0;
    std::string first;
  };

  void count_shape(const qx::EnvelopeInfo& info) {
    ++(info.has_checksum() ? summary_.with_checksum : summary_.without_checksum);
    ++(info.compressed() ? summary_.compressed : summary_.uncompressed);
    const std::size_t length = info.data_length;
    // lower_bound picks the first bin whose bound is not below the length, so each bound is an
    // inclusive upper limit: a length equal to a bound falls in that bound's bin, and one byte
    // more falls in the next.
    const auto bin = std::ranges::lower_bound(kLengthBins, length);
    ++summary_.length_histogram[static_cast<std::size_t>(bin - kLengthBins.begin())];
    // This must follow the increment above: the sum is 1 exactly for the first sound envelope,
    // which sets the minimum instead of comparing it with the initial 0.
    const bool first = summary_.with_checksum + summary_.without_checksum == 1;
    summary_.length_min = first ? length : std::min(summary_.length_min, length);
    summary_.length_max = std::max(summary_.length_max, length);
    length_sum_ += length;
  }

  // Counts the envelope among the copies; the first item with the same bytes, when this is a copy.
  const std::string* count_copy(const std::string& item, const std::vector<std::uint8_t>& envelope) {
    std::string digest(kDigestBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), envelope.data(), envelope.size(),
                       nullptr, 0);
    // fresh is true only the first time a digest is seen, so first keeps the earliest item. The
    // returned pointer refers to the string stored in the map node, which a rehash leaves in
    // place.
    auto [it, fresh] = copies_.try_emplace(std::move(digest));
    if (fresh) it->second.first = item;
    ++it->second.copies;
    return fresh ? nullptr : &it->second.first;
  }

  // key is printed 1-based (index 0 prints as 1); the header fields appear only when the header
  // was read in full.
  void print_item(const std::string& item, const char* form, const qx::EnvelopeInfo& info, const std::string& outcome,
                  int code, const std::optional<qx::RingMatch>& match, const std::string* copy_of) const {
    std::string line = "{\"item\":" + json_string(item) + ",\"outcome\":" + json_string(outcome) +
                       ",\"code\":" + (code < 0 ? std::string("\"cannot_tell\"") : std::to_string(code)) +
                       ",\"form\":\"" + form + "\",\"envelope_length\":" + std::to_string(info.envelope_length);
    if (info.header_complete) {
      line += ",\"version\":" + std::to_string(info.version) + ",\"data_length\":" + std::to_string(info.data_length) +
              ",\"checksum\":" + (info.has_checksum() ? "true" : "false") +
              ",\"compressed\":" + (info.compressed() ? "true" : "false");
    }
    if (match) {
      line += ",\"key\":" + std::to_string(match->key + 1) +
              ",\"key_label\":" + json_string(summary_.key_labels[match->key]) + ",\"attribution\":\"" +
              qx::attribution_name(match->attribution) + "\"";
    }
    if (copy_of != nullptr) line += ",\"copy_of\":" + json_string(*copy_of);
    print_json(line + "}\n");
  }

  // Writes the line as given; every caller ends it with its own newline.
  static void print_json(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

  const Options& options_;
  const qx::KeyRing* keys_;
  SurveySummary summary_;
  std::unordered_map<std::string, Group> copies_;
  std::size_t length_sum_ = 0;
};

// The envelope a file or field holds, in the form it is in, or why it holds none.
void survey_bytes(Survey& survey, const Options& options, const std::string& item, std::vector<std::uint8_t> input) {
  EnvelopeFormat form = options.format;
  if (!options.format_given) form = text_form_of(input).value_or(EnvelopeFormat::kRaw);
  const char* name = form_name(form);
  try {
    survey.count_envelope(item, decode_envelope(std::move(input), form, options.format_given, item), name);
  } catch (const Failure& f) {
    survey.count_failure(item, std::string("not ") + name + " text", f.what(), name);
  }
}

void survey_files(Survey& survey, const Options& options, const std::vector<std::string>& inputs) {
  // The copy changes only inputs; every other option reaches batch_inputs as given.
  Options listing = options;
  // With a file list, only the files named: standard input is read only when nothing at all is named.
  listing.inputs = options.files_from.empty() ? inputs : options.inputs;
  for (const BatchInput& input : batch_inputs(listing)) {
    const std::string item = input_name(input.path);
    std::vector<std::uint8_t> bytes;
    try {
      // Anything longer than kItemLimit is counted as "too long" below without being decoded.
      bytes = read_input(input.path, kItemLimit);
    } catch (const Failure& f) {
      survey.count_failure(item, "unreadable", f.what());
      continue;
    }
    if (bytes.size() > kItemLimit) {
      survey.count_failure(item, "too long", "over 1 MiB: no envelope is that long");
      continue;
    }
    survey_bytes(survey, options, item, std::move(bytes));
  }
}

void survey_records(Survey& survey, const Options& options, const std::vector<std::string>& inputs) {
  // Fields are read as base64 only when that format was asked for; any other format, raw included,
  // reads them as hex.
  const FieldForm form = options.format == EnvelopeFormat::kBase64 ? FieldForm::kBase64 : FieldForm::kHex;
  for (const std::string& input : inputs) {
    LineReader reader(FileStream::open_for_read(input));
    Record record;
    std::size_t number = 0;
    while (reader.next(record)) {
      // Over-long lines are numbered as well, so the number after the colon stays the line's
      // number in the input.
      ++number;
      const std::string item = input_name(input) + ":" + std::to_string(number);
      if (record.too_long) {
        survey.count_failure(item, "too long", "line longer than 1 MiB");
        continue;
      }
      const std::vector<std::string_view> fields = split_fields(record.line);
      // Field 0 stands for the whole line; the index still falls to 0 for it, so the check below
      // also applies to the whole line.
      const std::size_t index = options.field == 0 ? 0 : options.field - 1;
      if (index >= fields.size()) {
        survey.count_failure(item, "no such field", "the line has " + count_of(fields.size(), "field"));
        continue;
      }
      const std::string_view value = options.field == 0 ? std::string_view(record.line) : fields[index];
      // The NULL field is caught before decoding, so it gets its own outcome instead of a decoding
      // failure.
      if (value == kNullField) {
        survey.count_failure(item, "NULL", "the field is \\N");
        continue;
      }
      std::optional<std::vector<std::uint8_t>> envelope = decode_field(value, form);
      if (!envelope) {
        survey.count_failure(item, std::string("not ") + form_name(form) + " text", "the field does not decode",
                             form_name(form));
        continue;
      }
      survey.count_envelope(item, *envelope, form_name(form));
    }
  }
}

// The summary for people: what there is, what opens, and how sure that is.
std::string describe_summary(const SurveySummary& s) {
  // Outcomes are sorted by count, most first; stable_sort keeps equal counts in the map's key
  // order. Each row is cut to 159 characters by snprintf.
  std::string text = "qxenv survey: " + count_of(s.items, "item") +
                     (s.keyed ? ", opened with " + count_of(s.key_labels.size(), "key") : ", structure only (no key)") +
                     "\n";
  const auto row = [&text](const std::string& name, std::size_t count) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-28s %10zu\n", name.c_str(), count);
    text += line;
  };
  text += "outcomes:\n";
  std::vector<std::pair<std::string, std::size_t>> outcomes(s.outcomes.begin(), s.outcomes.end());
  std::ranges::stable_sort(outcomes, [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : outcomes) row(display_name(name), count);
  if (s.keyed) {
    text += "opened by key:\n";
    for (std::size_t i = 0; i < s.key_labels.size(); ++i) row(display_name(s.key_labels[i]), s.opened_by_key[i]);
    text += "decided by:\n";
    for (const auto& [name, count] : s.attributions) row(name, count);
  }
  text += "forms:\n";
  for (const auto& [name, count] : s.text_forms) row(name, count);
  const std::size_t sound = s.with_checksum + s.without_checksum;
  if (sound != 0) {
    text += "of the " + count_of(sound, "envelope") + " with a sound structure:\n";
    row("checksum stored", s.with_checksum);
    row("no checksum", s.without_checksum);
    row("compressed", s.compressed);
    row("not compressed", s.uncompressed);
    for (const auto& [version, count] : s.versions) row("version " + std::to_string(version), count);
    char lengths[160];
    std::snprintf(lengths, sizeof lengths, "  data length: min %zu, mean %.1f, max %zu bytes\n", s.length_min,
                  s.length_mean, s.length_max);
    text += lengths;
    std::size_t low = 0;
    for (std::size_t i = 0; i < kLengthBins.size(); ++i) {
      // low starts at 0 and becomes the previous bound + 1, so bounds 0 and 64 print as "0" and
      // "1-64". A zero bound prints alone, and empty bins are left out.
      const std::string bin = kLengthBins[i] == 0 ? "0" : std::to_string(low) + "-" + std::to_string(kLengthBins[i]);
      if (s.length_histogram[i] != 0) row("  " + bin + " bytes", s.length_histogram[i]);
      low = kLengthBins[i] + 1;
    }
  }
  text += "identical envelopes: " + std::to_string(s.distinct_envelopes) + " distinct; " +
          count_of(s.duplicate_groups, "group") + " of copies, " + count_of(s.duplicates, "duplicate") + " in all\n";
  for (const auto& group : s.largest_groups) {
    text += "  " + std::to_string(group.copies) + " alike (" + group.envelope_hash + "), first " +
            display_name(group.first) + "\n";
  }
  return text;
}

// Keys of the summary's JSON objects: names as they are, version numbers as text.
std::string to_key(const std::string& name) { return name; }
std::string to_key(int number) { return std::to_string(number); }

std::string summary_json(const SurveySummary& s) {
  const auto counts = [](const auto& map) {
    std::string json = "{";
    for (const auto& [name, count] : map) {
      // A size above 1 means something already follows the opening brace, so a comma goes before
      // the next pair.
      if (json.size() > 1) json += ",";
      json += json_string(to_key(name)) + ":" + std::to_string(count);
    }
    return json + "}";
  };
  std::string json = "{\"summary\":{\"items\":" + std::to_string(s.items) +
                     ",\"keyed\":" + (s.keyed ? "true" : "false") + ",\"outcomes\":" + counts(s.outcomes);
  if (s.keyed) {
    json += ",\"keys\":[";
    for (std::size_t i = 0; i < s.key_labels.size(); ++i) {
      json += (i == 0 ? "" : ",") + std::string("{\"label\":") + json_string(s.key_labels[i]) +
              ",\"opened\":" + std::to_string(s.opened_by_key[i]) + "}";
    }
    json += "],\"attributions\":" + counts(s.attributions);
  }
  json += ",\"versions\":" + counts(s.versions) + ",\"checksum\":" + std::to_string(s.with_checksum) +
          ",\"no_checksum\":" + std::to_string(s.without_checksum) + ",\"compressed\":" + std::to_string(s.compressed) +
          ",\"not_compressed\":" + std::to_string(s.uncompressed) + ",\"forms\":" + counts(s.text_forms) +
          ",\"data_length\":{\"min\":" + std::to_string(s.length_min) + ",\"max\":" + std::to_string(s.length_max) +
          ",\"mean\":" + std::to_string(s.length_mean) + ",\"histogram\":[";
  for (std::size_t i = 0; i < kLengthBins.size(); ++i) {
    json += (i == 0 ? "" : ",") + std::string("{\"up_to\":") + std::to_string(kLengthBins[i]) +
            ",\"count\":" + std::to_string(s.length_histogram[i]) + "}";
  }
  json += "]},\"distinct\":" + std::to_string(s.distinct_envelopes) +
          ",\"duplicate_groups\":" + std::to_string(s.duplicate_groups) +
          ",\"duplicates\":" + std::to_string(s.duplicates) + ",\"largest_groups\":[";
  for (std::size_t i = 0; i < s.largest_groups.size(); ++i) {
    const auto& g = s.largest_groups[i];
    json += (i == 0 ? "" : ",") + std::string("{\"copies\":") + std::to_string(g.copies) +
            ",\"first\":" + json_string(g.first) + ",\"hash\":\"" + g.envelope_hash + "\"}";
  }
  return json + "]}}\n";
}

}  // namespace

int run_survey(const Options& options, Credentials& credentials, const std::vector<std::string>& inputs) {
  const bool keyed = key_given(options.key);
  if (!options.records) {
    for (const std::string& input : inputs) {
      // In file mode a "-" input is checked before credentials.unlock runs; record mode skips this
      // check.
      if (input == "-") FileStream::check_readable(input);
    }
  }
  if (keyed) credentials.unlock();
  Survey survey(options, keyed ? &credentials.ring() : nullptr,
                keyed ? credentials.key_labels() : std::vector<std::string>{});
  if (options.records) {
    survey_records(survey, options, inputs);
  } else {
    survey_files(survey, options, inputs);
  }
  const SurveySummary summary = survey.finish();
  if (options.json) {
    const std::string json = summary_json(summary);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else if (!options.quiet) {
    std::fputs(describe_summary(summary).c_str(), stdout);
  }
  if (!options.html.empty()) {
    // One input names the page; otherwise the first input names it, followed by the count of the
    // other inputs.
    const std::string title = inputs.size() == 1
                                  ? input_name(inputs.front())
                                  : input_name(inputs.front()) + " and " + count_of(inputs.size() - 1, "more input");
    const std::string page = survey_html(summary, title);
    publish_file(options.html, {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()},
                 overwrite_if(options.force), Visibility::kNormal);
  }
  const std::string good = keyed ? "opened" : "sound structure";
  const auto found = summary.outcomes.find(good);
  // Every item has to end with the good outcome; with no items at all, 0 equals 0 and the run
  // exits with kExitOk.
  const bool all_good = summary.items == (found == summary.outcomes.end() ? 0 : found->second);
  return finish_standard_output(all_good ? kExitOk : kExitFailed);
}

}  // namespace qxenv
