// Writes the survey page of a fixed keyed survey, and what a browser should show of it, for the rendering test:
//   survey_html_fixture PAGE.html EXPECTED.json
// The expectations are written from the summary here, not from the page, so that the test compares the two.
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/inspect_report.h"
#include "cli/survey_html.h"

using qxenv::json_string;

namespace {

// A name as stored and as the page must show it, spelled out by hand.
struct Name {
  // The bytes handed to the survey, which may hold markup characters and control bytes.
  std::string stored;
  // The text a browser should display once the page's escaping is undone: markup characters come
  // back as themselves, while control bytes and bytes the page cannot show as text appear as \xNN
  // escapes.
  std::string shown;
};

}  // namespace

int main(int argc, char** argv) {
  // Any other argument count prints the usage line and exits with 2, writing neither file.
  if (argc != 3) {
    std::cerr << "usage: survey_html_fixture PAGE.html EXPECTED.json\n";
    return 2;
  }
  // Stored and shown are equal because every character of the title is printable; the page must
  // still escape its markup so a browser shows it as text rather than running it.
  const Name title{"archive <b>2026</b> & \"co\" <script>alert('t')</script>",
                   "archive <b>2026</b> & \"co\" <script>alert('t')</script>"};
  // Markup, quotes and ampersands come back unchanged; the tab and the 0x7f byte become escapes,
  // and in the last name only the lone \xFF byte is escaped while the multi-byte sequence before
  // it is kept.
  const std::vector<Name> firsts = {
      {"<script>alert(1)</script>.qx", "<script>alert(1)</script>.qx"},
      {"dir/a&b \"q\" 'single'.qx", "dir/a&b \"q\" 'single'.qx"},
      {"tab\there\x7f.qx", "tab\\x09here\\x7F.qx"},
      {"caf\xC3\xA9 \xFF.qx", "caf\xC3\xA9 \\xFF.qx"},
  };
  const Name hostile_key{"<img src=x onerror=alert(2)> & 'ring'", "<img src=x onerror=alert(2)> & 'ring'"};

  qxenv::SurveySummary s;
  s.keyed = true;
  // The outcome counts add up to these 300 items, and opened_by_key and attributions each add up
  // to the 250 opened; versions, checksum, compression and text forms each total 287, as do 260
  // distinct envelopes plus 27 duplicates.
  s.items = 300;
  s.outcomes = {
      {"opened", 250},   {"wrong key or damaged", 20}, {"cannot tell which key", 4}, {"too short", 5}, {"no magic", 8},
      {"unreadable", 13}};
  // The hostile key is the third label, so its row is key:3, with 5 openings.
  s.key_labels = {"key 1 (line 1)", "factory default", hostile_key.stored};
  s.opened_by_key = {200, 45, 5};
  s.attributions = {{"checksum", 180}, {"only inflater", 60}, {"only key", 10}};
  s.versions = {{1, 10}, {2, 277}};
  s.with_checksum = 150;
  s.without_checksum = 137;
  s.compressed = 90;
  s.uncompressed = 197;
  s.text_forms = {{"raw", 200}, {"hex", 60}, {"base64", 27}};
  // Ratios a rendering can be checked against: from 2 pixels to the full height, and two empty bins.
  s.length_histogram = {6, 40, 120, 75, 30, 12, 0, 3, 0, 9, 1, 1};
  s.length_min = 0;
  s.length_max = 51200;
  s.length_mean = 812.4;
  s.distinct_envelopes = 260;
  s.duplicate_groups = 12;
  s.duplicates = 27;
  const std::size_t copies[] = {9, 5, 3, 2};
  const char* hashes[] = {"9f2c4a1be07d", "03ab77c1d2e4", "5e5e00aa1b2c", "c0ffee123456"};
  // copies and hashes have as many entries as firsts, so group i pairs copies[i], firsts[i] and
  // hashes[i], largest group first.
  for (std::size_t i = 0; i < firsts.size(); ++i) s.largest_groups.push_back({copies[i], firsts[i].stored, hashes[i]});

  std::ofstream page(argv[1], std::ios::binary);
  // The page gets the stored title; only the expected file below uses the shown forms.
  page << qxenv::survey_html(s, title.stored);
  page.close();

  // Each name is the data-count name looked for on the page, paired with the summary field whose
  // value it must show.
  std::vector<std::pair<std::string, std::size_t>> counts = {{"items", s.items},
                                                             {"keys", s.key_labels.size()},
                                                             {"checksum:stored", s.with_checksum},
                                                             {"checksum:none", s.without_checksum},
                                                             {"compression:compressed", s.compressed},
                                                             {"compression:none", s.uncompressed},
                                                             {"envelopes:distinct", s.distinct_envelopes},
                                                             {"envelopes:duplicate-groups", s.duplicate_groups},
                                                             {"envelopes:duplicates", s.duplicates}};
  for (const auto& [name, count] : s.outcomes) counts.emplace_back("outcome:" + name, count);
  for (std::size_t i = 0; i < s.opened_by_key.size(); ++i)
    counts.emplace_back("key:" + std::to_string(i + 1), s.opened_by_key[i]);
  for (const auto& [name, count] : s.attributions) counts.emplace_back("attribution:" + name, count);
  for (const auto& [version, count] : s.versions) counts.emplace_back("version:" + std::to_string(version), count);
  for (const auto& [name, count] : s.text_forms) counts.emplace_back("form:" + name, count);
  for (std::size_t i = 0; i < s.largest_groups.size(); ++i) {
    counts.emplace_back("group:" + std::to_string(i + 1) + ":copies", s.largest_groups[i].copies);
  }

  std::ofstream expected(argv[2], std::ios::binary);
  expected << "{\n\"counts\": {";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    expected << (i == 0 ? "" : ", ") << json_string(counts[i].first) << ": " << counts[i].second;
  }
  // Bin bounds as numbers: the test makes the labels itself.
  expected << "},\n\"bin_bounds\": [";
  for (std::size_t i = 0; i < qxenv::kLengthBins.size(); ++i) expected << (i == 0 ? "" : ", ") << qxenv::kLengthBins[i];
  expected << "],\n\"bins\": [";
  for (std::size_t i = 0; i < s.length_histogram.size(); ++i) expected << (i == 0 ? "" : ", ") << s.length_histogram[i];
  // Lengths are written as JSON strings, as the page shows them as text; the mean is spelled out
  // rather than streamed from length_mean, so the two must be changed together.
  expected << "],\n\"lengths\": {\"min\": \"" << s.length_min << "\", \"max\": \"" << s.length_max
           << "\", \"mean\": \"812.4\"},\n\"title\": " << json_string(title.shown) << ",\n\"firsts\": [";
  for (std::size_t i = 0; i < firsts.size(); ++i) expected << (i == 0 ? "" : ", ") << json_string(firsts[i].shown);
  expected << "],\n\"hostile_key\": " << json_string(hostile_key.shown) << "\n}\n";
  expected.close();
  // The stream states are checked only after both closes, so a failure to open, write or flush
  // either file ends with 1.
  if (!page || !expected) {
    std::cerr << "survey_html_fixture: could not write the files\n";
    return 1;
  }
  return 0;
}
