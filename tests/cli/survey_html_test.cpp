// The survey's HTML page: outside text escaped, nothing loaded or run, every count findable, bars to scale.
#include "cli/survey_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/svg_charts.h"

namespace qxenv::test {
namespace {

// The largest count a summary can hold, used to check that counts near it print in full and scale
// without overflow.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

std::string lower(std::string text) {
  // Each byte goes through unsigned char so bytes above 0x7f reach tolower as valid values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // as written, for messages
};

// The start tags of a page as the page writes them (names, then quoted values or none). Escaped text holds no
// '<', so whatever is found here is markup.
std::vector<Tag> start_tags(std::string_view page) {
  // Names take letters, digits, '-' and ':', enough for attributes such as data-count and
  // http-equiv.
  const auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':'; };
  std::vector<Tag> tags;
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    std::size_t i = at + 1;
    // Only a '<' followed by a letter starts a tag, so end tags, the doctype and comments are
    // passed over.
    if (i >= page.size() || !std::isalpha(static_cast<unsigned char>(page[i]))) continue;
    Tag tag;
    while (i < page.size() && is_name(page[i])) tag.name += page[i++];
    while (i < page.size() && page[i] != '>') {
      // Spaces, '/' and an '=' not followed by a quote are stepped over one byte at a time; an
      // unquoted value is then read as further attribute names, so it still reaches the checks.
      if (!is_name(page[i])) {
        ++i;
        continue;
      }
      std::string name;
      while (i < page.size() && is_name(page[i])) name += page[i++];
      std::string value;
      // Only double-quoted values are taken, read up to the next quote, so a '>' inside a value
      // does not end the tag.
      if (page.substr(i, 2) == "=\"") {
        const std::size_t end = page.find('"', i + 2);
        if (end == std::string_view::npos) break;  // an unterminated value ends the page
        value = page.substr(i + 2, end - (i + 2));
        i = end + 1;
      }
      // A repeated attribute keeps its last value.
      tag.attributes[name] = value;
    }
    // From the '<' through the '>' that ended the loop, or to the page's end when none was found.
    tag.text = page.substr(at, std::min(i + 1, page.size()) - at);
    tags.push_back(std::move(tag));
  }
  return tags;
}

struct Bar {
  std::string category;  // the value of the chart's data attribute
  std::uint64_t count = 0;
  int width = 0;
  int height = 0;
};

// The bars of the chart with element id `id`, in document order.
std::vector<Bar> bars_of(const std::string& page, const std::string& id) {
  // If no closing svg tag follows, find gives npos and substr takes the rest of the page.
  const std::size_t start = page.find("id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  const std::string svg = page.substr(start, page.find("</svg>", start) - start);
  std::vector<Bar> bars;
  for (Tag& rect : start_tags(svg)) {
    if (rect.name != "rect") continue;
    auto& a = rect.attributes;
    std::string category;
    // If a rect carries several of these, the last one in this list wins; a rect with none gets an
    // empty category.
    for (const char* name : {"data-bin", "data-outcome", "data-key", "data-rule"}) {
      if (a.contains(name)) category = a[name];
    }
    // operator[] inserts an empty string for a missing attribute, which stoull or stoi then
    // rejects by throwing, so every rect in a chart must carry data-count, width and height.
    bars.push_back({category, std::stoull(a["data-count"]), std::stoi(a["width"]), std::stoi(a["height"])});
  }
  return bars;
}

SurveySummary structure_only() {
  SurveySummary s;
  // Outcomes and text forms add up to the 57 items, while versions, checksum, compression and the
  // length bins each total 48.
  s.items = 57;
  s.outcomes = {{"sound structure", 40}, {"too short", 9}, {"no magic", 5}, {"bad length", 3}};
  s.versions = {{2, 44}, {3, 4}};
  s.with_checksum = 30;
  s.without_checksum = 18;
  s.compressed = 7;
  s.uncompressed = 41;
  s.text_forms = {{"raw", 50}, {"base64", 7}};
  s.length_histogram = {1, 20, 0, 13, 0, 0, 0, 0, 0, 0, 0, 14};
  s.length_min = 0;
  s.length_max = 51200;
  s.length_mean = 15001.5;
  s.distinct_envelopes = 50;
  s.duplicate_groups = 2;
  s.duplicates = 7;
  s.largest_groups = {{5, "a.qx", "aa11"}, {4, "b.qx", "bb22"}};
  return s;
}

SurveySummary keyed_three_keys() {
  SurveySummary s = structure_only();
  s.keyed = true;
  // Keyed outcomes still total 57; opened_by_key and attributions each add up to the 33 opened.
  s.outcomes = {{"opened", 33}, {"wrong key or damaged", 10}, {"cannot tell which key", 2}, {"too short", 12}};
  s.key_labels = {"key 1 (line 1)", "factory default", "empty key"};
  // The second key opened nothing, so the keys chart must draw no bar for it.
  s.opened_by_key = {20, 0, 13};
  s.attributions = {{"checksum", 25}, {"only inflater", 6}, {"only key", 2}};
  return s;
}

SurveySummary huge_counts() {
  SurveySummary s = keyed_three_keys();
  s.items = kHuge;
  // kHuge - 1 plus 1 is exactly kHuge, the item count.
  s.outcomes = {{"opened", kHuge - 1}, {"too short", 1}};
  s.opened_by_key = {kHuge / 3, kHuge - 1, 1};
  s.attributions = {{"checksum", kHuge - 1}};
  s.with_checksum = kHuge;
  // Bins at the maximum, half and a third of it sit beside a bin of 1, which must still get a bar
  // at least 1 long.
  s.length_histogram = {kHuge, kHuge / 2, kHuge / 3, 1, 0, 0, 0, 0, 0, 0, 0, kHuge - 1};
  s.distinct_envelopes = kHuge;
  s.duplicates = kHuge - 7;
  s.largest_groups = {{kHuge, "x", "ff"}};
  return s;
}

struct Case {
  const char* name;
  SurveySummary summary;
};

std::vector<Case> cases() {
  // The default summary stands for a page with nothing counted.
  return {{"empty", SurveySummary{}},
          {"structure only", structure_only()},
          {"keyed, three keys", keyed_three_keys()},
          {"huge counts", huge_counts()}};
}

// Every number of a summary under the name the page gives it, worked out from the summary's fields.
std::map<std::string, std::uint64_t> expected_counts(const SurveySummary& s) {
  // Names match the data-count attributes of the page's table cells; a length bin is listed even
  // when its count is 0.
  std::map<std::string, std::uint64_t> counts = {{"items", s.items},
                                                 {"checksum:stored", s.with_checksum},
                                                 {"checksum:none", s.without_checksum},
                                                 {"compression:compressed", s.compressed},
                                                 {"compression:none", s.uncompressed},
                                                 {"envelopes:distinct", s.distinct_envelopes},
                                                 {"envelopes:duplicate-groups", s.duplicate_groups},
                                                 {"envelopes:duplicates", s.duplicates}};
  for (const auto& [name, count] : s.outcomes) counts["outcome:" + name] = count;
  // Key and attribution rows exist only for a keyed survey, as the last check of the first test
  // also requires.
  if (s.keyed) {
    counts["keys"] = s.key_labels.size();
    for (std::size_t i = 0; i < s.opened_by_key.size(); ++i)
      counts["key:" + std::to_string(i + 1)] = s.opened_by_key[i];
    for (const auto& [name, count] : s.attributions) counts["attribution:" + name] = count;
  }
  for (const auto& [version, count] : s.versions) counts["version:" + std::to_string(version)] = count;
  for (const auto& [name, count] : s.text_forms) counts["form:" + name] = count;
  for (std::size_t i = 0; i < kLengthBins.size(); ++i) {
    // Bin 0 is labelled "0"; bin i runs from one past the previous bound to its own, so bounds 64
    // and 128 would give "65-128".
    const std::string label =
        i == 0 ? "0" : std::to_string(kLengthBins[i - 1] + 1) + "-" + std::to_string(kLengthBins[i]);
    // One histogram entry is read per bound, so the histogram needs at least kLengthBins.size()
    // entries.
    counts["length:" + label] = s.length_histogram[i];
  }
  for (std::size_t i = 0; i < s.largest_groups.size(); ++i) {
    counts["group:" + std::to_string(i + 1) + ":copies"] = s.largest_groups[i].copies;
  }
  return counts;
}

TEST(SurveyHtml, EveryNumberIsOnThePageUnderItsName) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string page = survey_html(c.summary, "archive");
    for (const auto& [name, count] : expected_counts(c.summary)) {
      // The number must be the cell's whole text, in decimal, right after the opening tag; for
      // kHuge that is every one of its digits.
      EXPECT_NE(page.find("data-count=\"" + name + "\">" + std::to_string(count) + "<"), std::string::npos) << name;
    }
    // Nothing is counted twice under one name, or under a name the summary does not have.
    std::map<std::string, int> seen;
    // Only td cells count here, since the bars' rect tags use data-count for a number rather than
    // a name.
    for (const Tag& tag : start_tags(page)) {
      if (tag.name == "td" && tag.attributes.contains("data-count")) ++seen[tag.attributes.at("data-count")];
    }
    const auto expected = expected_counts(c.summary);
    for (const auto& [name, times] : seen) {
      EXPECT_EQ(times, 1) << name;
      EXPECT_TRUE(expected.contains(name)) << name;
    }
    // Key rows appear if and only if the survey is keyed.
    EXPECT_EQ(page.find("data-count=\"key:") != std::string::npos, c.summary.keyed);
  }
}

TEST(SurveyHtml, LengthExtremesShowOnlyWhenThereAreLengths) {
  const std::string page = survey_html(structure_only(), "a");
  // The mean must print as 15001.5, with no trailing zeros or exponent.
  EXPECT_NE(page.find("data-length=\"min\">0<"), std::string::npos);
  EXPECT_NE(page.find("data-length=\"mean\">15001.5<"), std::string::npos);
  EXPECT_NE(page.find("data-length=\"max\">51200<"), std::string::npos);
  // An empty survey read no header: a minimum of 0 would claim an empty envelope.
  const std::string empty = survey_html(SurveySummary{}, "a");
  for (const char* name : {"min", "mean", "max"}) {
    // With nothing read, each extreme is a dash instead of a number.
    EXPECT_NE(empty.find("data-length=\"" + std::string(name) + "\">-<"), std::string::npos) << name;
  }
}

TEST(SurveyHtml, TheTitleAndModeHeadThePage) {
  const std::string structure = survey_html(structure_only(), "/srv/archive");
  EXPECT_NE(structure.find("<h1>Survey of /srv/archive</h1>"), std::string::npos);
  EXPECT_NE(structure.find("data-mode=\"structure only\""), std::string::npos);
  // A page without keys has no keys chart; a keyed page has both the keys and the rules chart.
  EXPECT_EQ(structure.find("id=\"keys-chart\""), std::string::npos);
  const std::string keyed = survey_html(keyed_three_keys(), "/srv/archive");
  EXPECT_NE(keyed.find("data-mode=\"keyed\""), std::string::npos);
  EXPECT_NE(keyed.find("id=\"keys-chart\""), std::string::npos);
  EXPECT_NE(keyed.find("id=\"rules-chart\""), std::string::npos);
}

TEST(SurveyHtml, NothingIsLoadedOrRun) {
  // Markup goes into a group name, a key label, an outcome name and, below, the title.
  SurveySummary hostile = keyed_three_keys();
  hostile.largest_groups[0].first = "<SCRIPT src=//evil.example/x.js></SCRIPT>";
  hostile.key_labels[1] = "<script>alert(1)</script>";
  hostile.outcomes["<script>"] = 1;
  const std::string csp =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Every case's plain page and the hostile page are checked alike; the hostile page is the same
    // in each round.
    for (const std::string& page : {survey_html(c.summary, "t"), survey_html(hostile, "<script>x</script>")}) {
      const std::string folded = lower(page);
      // Folding to lower case also catches upper-case and mixed spellings of the tag.
      EXPECT_EQ(folded.find("<script"), std::string::npos);
      // Escaped text holds no '<', so every tag found is markup the page wrote: only these, with no attribute that
      // loads something or runs something.
      const std::set<std::string> allowed = {"html",    "head",  "meta",    "title", "style", "body",   "header",
                                             "h1",      "h2",    "h3",      "p",     "span",  "strong", "main",
                                             "section", "table", "caption", "tr",    "th",    "td",     "code",
                                             "svg",     "desc",  "rect",    "text",  "line"};
      for (const Tag& tag : start_tags(page)) {
        // Tag names are folded too, so an upper-case tag outside the list fails as well.
        EXPECT_TRUE(allowed.contains(lower(tag.name))) << tag.text;
        for (const auto& [name, value] : tag.attributes) {
          const std::string attribute = lower(name);
          // Fails on event handlers, src, srcset, any attribute ending in href, action, and inline
          // style attributes.
          EXPECT_FALSE(attribute.starts_with("on") || attribute == "src" || attribute == "srcset" ||
                       attribute.ends_with("href") || attribute == "action" || attribute == "style")
              << tag.text;
        }
      }
      // CSS in the style element must not fetch fonts, images or other sheets.
      for (const char* loads : {"url(", "@import", "@font-face"}) {
        EXPECT_EQ(folded.find(loads), std::string::npos) << loads;
      }
      // The SVG namespace is the only address, and it is a name, not something fetched.
      std::string without_namespace = folded;
      for (std::size_t at;
           (at = without_namespace.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;) {
        // 34 is the length of the quoted attribute searched for; the folded copy is searched,
        // which matches since the attribute is already lower case.
        without_namespace.erase(at, 34);
      }
      // What remains must name no scheme at all, in markup or in text.
      for (const char* scheme : {"http:", "https:", "file:", "data:", "ftp:"}) {
        EXPECT_EQ(without_namespace.find(scheme), std::string::npos) << scheme;
      }
      // The policy comes before anything it governs: right after the character set.
      EXPECT_EQ(page.find(csp), page.find("<meta charset=\"utf-8\">\n") + 23);
      EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    }
  }
}

TEST(SurveyHtml, OutsideTextIsEscapedWhereverItAppears) {
  struct Hostile {
    std::string raw;
    std::string shown;
  };
  // Markup characters become entities; control bytes, and bytes outside accepted multi-byte
  // sequences, become \xNN per byte; the last entry passes through unchanged.
  const std::vector<Hostile> names = {
      {"<script>alert(1)</script>.qx", "&lt;script&gt;alert(1)&lt;/script&gt;.qx"},
      {"a&b \"q\" 'single'", "a&amp;b &quot;q&quot; &#39;single&#39;"},
      {"x\" onmouseover=\"alert(1)", "x&quot; onmouseover=&quot;alert(1)"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"line\nbreak\r\x1b[31m\x7f", "line\\x0Abreak\\x0D\\x1B[31m\\x7F"},
      {"c1 \xC2\x85 \xC2\x9B", "c1 \\xC2\\x85 \\xC2\\x9B"},
      {"bidi \xE2\x80\xAEgpj.exe \xE2\x81\xA6", "bidi \\xE2\\x80\\xAEgpj.exe \\xE2\\x81\\xA6"},
      {"latin-1 \xE9t\xE9", "latin-1 \\xE9t\\xE9"},
      {"overlong \xC0\xBC surrogate \xED\xA0\x80 cut \xE2\x82",
       "overlong \\xC0\\xBC surrogate \\xED\\xA0\\x80 cut \\xE2\\x82"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xA6",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xA6"},
  };
  for (const Hostile& name : names) {
    SCOPED_TRACE(name.shown);
    // html_text is checked on its own first, then in every place the page shows outside text.
    EXPECT_EQ(html_text(name.raw), name.shown);
    SurveySummary s = keyed_three_keys();
    s.largest_groups[0].first = name.raw;
    // The hash gets the same text, so the code cell must escape too.
    s.largest_groups[0].envelope_hash = name.raw;
    s.key_labels[0] = name.raw;
    s.outcomes[name.raw] = 3;
    const std::string page = survey_html(s, name.raw);
    EXPECT_NE(page.find("<h1>Survey of " + name.shown + "</h1>"), std::string::npos);
    EXPECT_NE(page.find("<title>qxenv survey: " + name.shown + "</title>"), std::string::npos);
    EXPECT_NE(page.find("data-first=\"1\">" + name.shown + "</td>"), std::string::npos);
    EXPECT_NE(page.find("data-hash=\"1\">" + name.shown + "</code>"), std::string::npos);
    EXPECT_NE(page.find("data-key-label=\"1\">" + name.shown + "</td>"), std::string::npos);
    EXPECT_NE(page.find("data-count=\"outcome:" + name.shown + "\">3<"), std::string::npos);
    // The raw form must be absent when it differs from the shown one or holds a markup character;
    // the last entry equals its shown form and may appear as it is.
    if (name.raw.find_first_of("<>&\"'") != std::string::npos || name.raw != name.shown) {
      EXPECT_EQ(page.find(name.raw), std::string::npos) << "shown raw";
    }
  }
}

TEST(SurveyHtml, LongLabelsAreCutInChartsOnly) {
  SurveySummary s = keyed_three_keys();
  // Cut inside a run of multi-byte characters: the cut must fall between characters.
  const std::string label = std::string(37, 'k') + "\xC3\xA9\xC3\xA9\xC3\xA9" + "tail";
  s.key_labels[2] = label;
  const std::string page = survey_html(s, "t");
  // The table cell keeps the whole label.
  EXPECT_NE(page.find("data-key-label=\"3\">" + label + "</td>"), std::string::npos);
  const std::string cut = shortened(label, 40);
  // 40 characters are allowed: the 37 plus 2 of the two-byte characters make 39, and the
  // three-byte mark appended makes the 40th.
  EXPECT_EQ(cut, label.substr(0, 37 + 2 * 2) + "\xE2\x80\xA6");
  // Only the chart's text element shows the cut label.
  EXPECT_NE(page.find(">" + cut + "</text>"), std::string::npos);
  // Three characters cut to two leave one character and the mark, while two characters already fit
  // and stay whole.
  EXPECT_EQ(shortened("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(shortened("\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

// Each bar's length is its count's share of the largest, within rounding; a count of 0 draws no bar.
void expect_to_scale(const std::vector<Bar>& bars, bool vertical, const std::string& chart) {
  SCOPED_TRACE(chart);
  // A chart that is absent has no bars and nothing to scale.
  if (bars.empty()) return;
  std::uint64_t max = 0;
  int extent = 0;
  for (const Bar& bar : bars) {
    max = std::max(max, bar.count);
    // The longest bar stands for the full extent, as the chart's own size is not read.
    extent = std::max(extent, vertical ? bar.height : bar.width);
  }
  for (const Bar& bar : bars) {
    SCOPED_TRACE(bar.category);
    const int length = vertical ? bar.height : bar.width;
    EXPECT_GT(bar.count, 0u);
    // Every bar with the largest count must reach that full length.
    if (bar.count == max) {
      EXPECT_EQ(length, extent);
    }
    const long double exact = static_cast<long double>(bar.count) / static_cast<long double>(max) * extent;
    // The allowed error is half a unit for rounding, widened to 1.5 when the exact length is below
    // 1, since a nonzero count is drawn at least 1 long; 1 of 120 over 240 is exactly 2.
    EXPECT_LE(std::fabs(static_cast<double>(length - exact)), 0.5 + (exact < 1 ? 1 : 0)) << bar.count;
    EXPECT_GE(length, 1);
    // The other side of the bar does not depend on the count.
    EXPECT_EQ(vertical ? bar.width : bar.height, vertical ? bars[0].width : bars[0].height);
  }
}

TEST(SurveyHtml, BarsAreToScale) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const SurveySummary& s = c.summary;
    const std::string page = survey_html(s, "t");
    const std::vector<Bar> lengths = bars_of(page, "lengths-chart");
    const std::vector<Bar> outcomes = bars_of(page, "outcomes-chart");
    expect_to_scale(lengths, true, "lengths");
    expect_to_scale(outcomes, false, "outcomes");
    expect_to_scale(bars_of(page, "keys-chart"), false, "keys");
    expect_to_scale(bars_of(page, "rules-chart"), false, "rules");

    // One bar per counted bin, in bin order, labelled by its range.
    std::vector<std::pair<std::string, std::uint64_t>> drawn;
    // A length bar's category is its bin label, compared with labels built as in expected_counts.
    for (const Bar& bar : lengths) drawn.emplace_back(bar.category, bar.count);
    std::vector<std::pair<std::string, std::uint64_t>> counted;
    for (std::size_t i = 0; i < kLengthBins.size(); ++i) {
      // Empty bins draw no bar, so they are left out here too.
      if (s.length_histogram[i] == 0) continue;
      counted.emplace_back(i == 0 ? "0" : std::to_string(kLengthBins[i - 1] + 1) + "-" + std::to_string(kLengthBins[i]),
                           s.length_histogram[i]);
    }
    EXPECT_EQ(drawn, counted);

    // Outcomes: the most frequent first, one bar per outcome with items.
    std::size_t nonzero = 0;
    for (const auto& [name, count] : s.outcomes) nonzero += count != 0;
    // Outcomes with 0 items draw no bar.
    EXPECT_EQ(outcomes.size(), nonzero);
    EXPECT_TRUE(
        std::is_sorted(outcomes.begin(), outcomes.end(), [](const Bar& a, const Bar& b) { return a.count > b.count; }));
    // No rect may carry a count of 0; the cells' data-count values are names, never "0".
    EXPECT_EQ(page.find("data-count=\"0\""), std::string::npos) << "a bar for nothing";
  }
}

TEST(SurveyHtml, AnEmptySurveyDrawsEmptyCharts) {
  SurveySummary s;
  s.keyed = true;
  const std::string page = survey_html(s, "nothing");
  // A keyed empty survey draws no bar at all, yet says nothing was counted and shows 0 items.
  EXPECT_EQ(page.find("<rect"), std::string::npos);
  EXPECT_NE(page.find("nothing counted"), std::string::npos);
  EXPECT_NE(page.find("data-count=\"items\">0<"), std::string::npos);
  // No text from a division by a zero maximum or an empty length count may reach the page.
  EXPECT_EQ(page.find("nan"), std::string::npos);
  EXPECT_EQ(page.find("inf"), std::string::npos);
}

TEST(SvgCharts, ScaledLengthKeepsEveryCountVisibleAndTheLargestFull) {
  struct Row {
    std::uint64_t count, max;
    int extent, length;
  };
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // 5 of 10 over 240 gives 120, 1 of 3 gives 80, 2 of 3 over 100 gives 66.67, rounded to 67; 1 of
  // a million still gets 1; a zero count or zero maximum gives 0; 3 of 2 stops at the full 10;
  // counts near the 64-bit limit scale without overflow.
  for (const Row& r :
       {Row{0, 0, 240, 0}, Row{0, 10, 240, 0}, Row{5, 0, 240, 0}, Row{10, 10, 240, 240}, Row{1, 1'000'000, 240, 1},
        Row{5, 10, 240, 120}, Row{1, 3, 240, 80}, Row{2, 3, 100, 67}, Row{top, top, 600, 600},
        Row{top - 1, top, 600, 600}, Row{top / 2, top, 600, 300}, Row{1, top, 600, 1}, Row{3, 2, 10, 10}}) {
    EXPECT_EQ(scaled_length(r.count, r.max, r.extent), r.length) << r.count << " of " << r.max;
  }
}

TEST(SvgCharts, AxisTicksAreRoundAndCoverTheScale) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint64_t max :
       {std::uint64_t{1}, std::uint64_t{4}, std::uint64_t{5}, std::uint64_t{7}, std::uint64_t{120}, std::uint64_t{999},
        std::uint64_t{1'000'001}, std::uint64_t{5'000'000'000'000'000'000u}, top - 1, top}) {
    SCOPED_TRACE(max);
    // Ticks start at 0 and step evenly by 1, 2 or 5 times a power of ten, 2 to 5 of them, the last
    // less than one step below max: with max 7, a step of 2 giving 0, 2, 4, 6 would pass.
    const std::vector<std::uint64_t> ticks = axis_ticks(max);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 5u);
    EXPECT_EQ(ticks[0], 0u);
    const std::uint64_t step = ticks[1];
    std::uint64_t mantissa = step;
    while (mantissa % 10 == 0) mantissa /= 10;
    EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 5) << step;
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], step);
    EXPECT_LE(ticks.back(), max);
    // Written as a difference, which cannot overflow near the 64-bit limit since the last tick is
    // already known to be no more than max.
    EXPECT_TRUE(max - ticks.back() < step) << "the last step is missing";
  }
  // A maximum of 0 gives the single tick 0.
  EXPECT_EQ(axis_ticks(0), std::vector<std::uint64_t>{0});
}

}  // namespace
}  // namespace qxenv::test
