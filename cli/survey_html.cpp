// The survey's HTML page: every count in a table and the main ones drawn as charts, in one file that opens
// anywhere. The page loads nothing and runs nothing (its Content-Security-Policy would refuse it anyway), and
// every string from the archive or the command line is escaped, since file names are whatever an archive holds.
// Each number sits in an element with a data attribute naming it, for tools and tests that read the page.
#include "cli/survey_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>
#include <vector>

#include "cli/svg_charts.h"

namespace qxenv {
namespace {

// The page's only styling, allowed by the 'unsafe-inline' style source in the policy below. The
// svg.chart rules take effect only on svg elements with the class chart.
constexpr const char* kStyle = R"(
body { font: 14px/1.45 system-ui, "DejaVu Sans", sans-serif; color: #1b1b1b; background: #fff; margin: 24px;
       max-width: 1040px; }
h1 { font-size: 22px; margin: 0 0 6px; overflow-wrap: anywhere; }
h2 { font-size: 17px; margin: 30px 0 10px; padding-bottom: 3px; border-bottom: 1px solid #d6d6d6; }
h3 { font-size: 15px; margin: 18px 0 6px; }
.facts span { margin-right: 18px; }
table { border-collapse: collapse; margin: 6px 0 14px; }
th, td { padding: 3px 12px 3px 0; border-bottom: 1px solid #e8e8e8; text-align: left; vertical-align: top; }
th { font-weight: 600; }
.n { text-align: right; font-variant-numeric: tabular-nums; padding-left: 12px; }
.name { overflow-wrap: anywhere; }
code { font-size: 13px; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 4px 0 10px; }
svg.chart text { font: 12px system-ui, "DejaVu Sans", sans-serif; fill: #333; }
svg.chart .empty { fill: #888; }
svg.chart .axis { stroke: #555; shape-rendering: crispEdges; }
svg.chart .grid { stroke: #e6e6e6; shape-rendering: crispEdges; }
svg.chart .bar { shape-rendering: crispEdges; }
)";

// Each chart's colour appears nowhere else on the page, so a rendering can be searched for its bars.
constexpr const char* kLengthColour = "#2b6cb0";
constexpr const char* kOutcomeColour = "#c05621";
constexpr const char* kKeyColour = "#2f855a";
constexpr const char* kRuleColour = "#6b46c1";

std::string number(std::size_t value) { return std::to_string(value); }

// The text is cut to 63 characters by snprintf; callers format single numbers only.
std::string printf_string(const char* fmt, auto... args) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// "12.5%" of the items; nothing when there are none.
std::string share(std::size_t count, std::size_t items) {
  // The share is measured against all items, failures included: 3 of 24 prints "12.5%". With no
  // items the cell is left empty instead of dividing by zero.
  if (items == 0) return "";
  return printf_string("%.1f%%", static_cast<double>(count) * 100.0 / static_cast<double>(items));
}

// A cell holding one counted number, found by its name.
std::string count_cell(const std::string& name, std::size_t count) {
  // The name is escaped because it carries outcome names and key labels taken from the run.
  return "<td class=\"n\" data-count=\"" + html_text(name) + "\">" + number(count) + "</td>";
}

// Headings are inserted without escaping; every caller passes a literal. A numeric column gets
// class n, which right-aligns it like the count cells.
std::string header_row(std::initializer_list<std::pair<const char*, bool>> columns) {
  std::string row = "<tr>";
  for (const auto& [heading, numeric] : columns) {
    row += std::string(numeric ? "<th class=\"n\">" : "<th>") + heading + "</th>";
  }
  return row + "</tr>\n";
}

// Label and count pairs as a table of a name, the count and its share of the items.
std::string count_table(const char* caption, const char* heading, const std::string& prefix,
                        const std::vector<ChartBar>& rows, std::size_t items) {
  // Each count cell is named by prefix + the bar's data value, for example "outcome:" and "opened"
  // give data-count="outcome:opened". The share column divides by all items, so the rows need not
  // add up to 100%.
  std::string table = "<table>\n<caption hidden>" + std::string(caption) + "</caption>\n" +
                      header_row({{heading, false}, {"items", true}, {"share", true}});
  for (const ChartBar& row : rows) {
    table += "<tr><td class=\"name\">" + html_text(row.label) + "</td>" +
             count_cell(prefix + row.data_value, row.count) + "<td class=\"n\">" + share(row.count, items) +
             "</td></tr>\n";
  }
  if (rows.empty()) table += "<tr><td colspan=\"3\">none</td></tr>\n";
  return table + "</table>\n";
}

// Bin 0 starts at 0; each later bin starts one byte past the previous bound, and a range of one
// value prints as a single number.
std::string length_bin_label(std::size_t bin) {
  const std::size_t upper = kLengthBins[bin];
  const std::size_t lower = bin == 0 ? 0 : kLengthBins[bin - 1] + 1;
  return lower == upper ? number(upper) : number(lower) + "-" + number(upper);
}

// The label and the data value are both the map key, and the bars follow the map's key order.
std::vector<ChartBar> from_map(const std::map<std::string, std::size_t>& counts) {
  std::vector<ChartBar> bars;
  for (const auto& [name, count] : counts) bars.push_back({name, count, name});
  return bars;
}

std::string lengths_section(const SurveySummary& summary) {
  Chart chart{"lengths-chart",
              "Data lengths the headers announce, items per range of bytes",
              "data-bin",
              kLengthColour,
              "data length (bytes)",
              "items",
              {}};
  for (std::size_t bin = 0; bin < kLengthBins.size(); ++bin) {
    const std::string label = length_bin_label(bin);
    chart.bars.push_back({label, summary.length_histogram[bin], label});
  }
  // The sum over the bins; zero means no header supplied a length, which turns every figure in the
  // extremes table into "-".
  const std::size_t counted =
      std::accumulate(summary.length_histogram.begin(), summary.length_histogram.end(), std::size_t{0});

  std::string html = "<section id=\"lengths\">\n<h2>Data lengths</h2>\n" + column_chart(chart);
  html += "<table>\n<caption hidden>Items per range of data lengths</caption>\n" +
          header_row({{"data length (bytes)", false}, {"items", true}});
  for (const ChartBar& bar : chart.bars) {
    html += "<tr><td>" + html_text(bar.label) + "</td>" + count_cell("length:" + bar.data_value, bar.count) + "</tr>\n";
  }
  html += "</table>\n<table>\n<caption hidden>Extremes and mean of the data lengths</caption>\n" +
          header_row({{"", false}, {"bytes", true}});
  // With no header read there are no lengths: a minimum of 0 would claim an empty envelope.
  const auto length_row = [&](const char* name, const std::string& value) {
    html += "<tr><th>" + std::string(name) + "</th><td class=\"n\" data-length=\"" + name + "\">" +
            (counted == 0 ? std::string("-") : value) + "</td></tr>\n";
  };
  length_row("min", number(summary.length_min));
  // A mean that is not finite also prints "-", and the counted check inside length_row still takes
  // precedence.
  length_row("mean", std::isfinite(summary.length_mean) ? printf_string("%.1f", summary.length_mean) : "-");
  length_row("max", number(summary.length_max));
  return html + "</table>\n</section>\n";
}

std::string outcomes_section(const SurveySummary& summary) {
  Chart chart{"outcomes-chart",
              "Outcome of each item, most frequent first",
              "data-outcome",
              kOutcomeColour,
              "outcome",
              "items",
              from_map(summary.outcomes)};
  // Most frequent first; equal counts keep the map's key order. The table is built from the same
  // sorted bars, so the chart and the table agree.
  std::stable_sort(chart.bars.begin(), chart.bars.end(),
                   [](const ChartBar& a, const ChartBar& b) { return a.count > b.count; });
  return "<section id=\"outcomes\">\n<h2>Outcomes</h2>\n" + bar_chart(chart) +
         count_table("Items per outcome", "outcome", "outcome:", chart.bars, summary.items) + "</section>\n";
}

std::string keys_section(const SurveySummary& summary) {
  // A label without a count or a count without a label is still shown, rather than dropping a number.
  const std::size_t keys = std::max(summary.key_labels.size(), summary.opened_by_key.size());
  Chart chart{"keys-chart",
              "Items each key of the ring opened, in ring order",
              "data-key",
              kKeyColour,
              "key",
              "items opened",
              {}};
  for (std::size_t i = 0; i < keys; ++i) {
    // A key without a label falls back to "key N". Its data value is the 1-based position, the
    // same number the per-item JSON prints as key.
    const std::string label = i < summary.key_labels.size() ? summary.key_labels[i] : "key " + number(i + 1);
    chart.bars.push_back({label, i < summary.opened_by_key.size() ? summary.opened_by_key[i] : 0, number(i + 1)});
  }
  std::string html = "<section id=\"keys\">\n<h2>Keys</h2>\n" + bar_chart(chart);
  html += "<table>\n<caption hidden>Items opened per key</caption>\n" +
          header_row({{"#", true}, {"key", false}, {"opened", true}, {"share", true}});
  for (const ChartBar& bar : chart.bars) {
    // data_value is always a decimal number here, so it goes into the attributes without escaping.
    html += "<tr><td class=\"n\">" + bar.data_value + "</td><td class=\"name\" data-key-label=\"" + bar.data_value +
            "\">" + html_text(bar.label) + "</td>" + count_cell("key:" + bar.data_value, bar.count) +
            "<td class=\"n\">" + share(bar.count, summary.items) + "</td></tr>\n";
  }
  if (chart.bars.empty()) html += "<tr><td colspan=\"4\">no keys</td></tr>\n";
  html += "</table>\n";

  // Attribution names as counted, in key order; shares are against all items, not just those that
  // opened.
  const Chart rules{"rules-chart",
                    "Items opened, by the rule that told which key opened them",
                    "data-rule",
                    kRuleColour,
                    "rule",
                    "items opened",
                    from_map(summary.attributions)};
  html += "<h3>How the key was told</h3>\n" + bar_chart(rules) +
          count_table("Items opened per attribution rule", "rule", "attribution:", rules.bars, summary.items);
  return html + "</section>\n";
}

std::string headers_section(const SurveySummary& summary) {
  // The versions are listed in the order the summary's map iterates them.
  std::vector<ChartBar> versions;
  for (const auto& [version, count] : summary.versions) {
    versions.push_back({std::to_string(version), count, std::to_string(version)});
  }
  std::string html = "<section id=\"headers\">\n<h2>Headers</h2>\n<h3>Versions</h3>\n" +
                     count_table("Items per version", "version", "version:", versions, summary.items);
  // The prefix is empty because each row's data value already carries its full name, such as
  // "checksum:stored".
  html += "<h3>Checksum and compression</h3>\n" +
          count_table("Items with and without a checksum, compressed or not", "header", "",
                      {{"checksum stored", summary.with_checksum, "checksum:stored"},
                       {"no checksum", summary.without_checksum, "checksum:none"},
                       {"compressed", summary.compressed, "compression:compressed"},
                       {"not compressed", summary.uncompressed, "compression:none"}},
                      summary.items);
  html += "<h3>Text forms</h3>\n" + count_table("Items per form they were stored in", "stored as",
                                                "form:", from_map(summary.text_forms), summary.items);
  return html + "</section>\n";
}

std::string duplicates_section(const SurveySummary& summary) {
  std::string html =
      "<section id=\"duplicates\">\n<h2>Identical envelopes</h2>\n<table>\n"
      "<caption hidden>Distinct and identical envelopes</caption>\n";
  const auto row = [&](const char* name, const char* key, std::size_t count) {
    html += "<tr><th>" + std::string(name) + "</th>" + count_cell(key, count) + "</tr>\n";
  };
  row("distinct envelopes", "envelopes:distinct", summary.distinct_envelopes);
  row("groups of identical envelopes", "envelopes:duplicate-groups", summary.duplicate_groups);
  row("copies of an earlier item", "envelopes:duplicates", summary.duplicates);
  html +=
      "</table>\n<h3>Largest groups</h3>\n<table>\n<caption hidden>The largest groups of identical "
      "envelopes</caption>\n" +
      header_row({{"copies", true}, {"first item", false}, {"envelope", false}});
  // Groups are numbered from 1 in the order the summary holds them, and that number names the row,
  // its copies cell, its first item and its hash.
  for (std::size_t i = 0; i < summary.largest_groups.size(); ++i) {
    const SurveySummary::DuplicateGroup& group = summary.largest_groups[i];
    const std::string n = number(i + 1);
    html += "<tr data-group=\"" + n + "\">" + count_cell("group:" + n + ":copies", group.copies) +
            "<td class=\"name\" data-first=\"" + n + "\">" + html_text(group.first) + "</td><td><code data-hash=\"" +
            n + "\">" + html_text(group.envelope_hash) + "</code></td></tr>\n";
  }
  if (summary.largest_groups.empty()) html += "<tr><td colspan=\"3\">none</td></tr>\n";
  return html + "</table>\n</section>\n";
}

}  // namespace

// The title is escaped once and used in both the title element and the heading.
std::string survey_html(const SurveySummary& summary, const std::string& title) {
  const std::string shown_title = html_text(title);
  const std::string mode = summary.keyed ? "keyed" : "structure only";
  // default-src 'none' blocks every fetch, script and external resource; only the inline style
  // block above is admitted.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>qxenv survey: " +
      shown_title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>Survey of " + shown_title +
      "</h1>\n<p class=\"facts\"><span>mode: <strong data-mode=\"" + mode + "\">" + mode +
      "</strong></span><span>items: <strong data-count=\"items\">" + number(summary.items) + "</strong></span>";
  if (summary.keyed) {
    // The same count keys_section uses, so the header and the key table report the same number of
    // keys.
    const std::size_t keys = std::max(summary.key_labels.size(), summary.opened_by_key.size());
    html += "<span>keys: <strong data-count=\"keys\">" + number(keys) + "</strong></span>";
  }
  html += "</p>\n</header>\n<main>\n" + lengths_section(summary) + outcomes_section(summary);
  // The key section exists only for a keyed survey; the other sections always appear, showing
  // "none" rows when they are empty.
  if (summary.keyed) html += keys_section(summary);
  html += headers_section(summary) + duplicates_section(summary);
  return html + "</main>\n</body>\n</html>\n";
}

}  // namespace qxenv
