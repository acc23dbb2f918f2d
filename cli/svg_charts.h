// Text for HTML made safe from whatever bytes it came as, and bar charts drawn as inline SVG: the pieces of the
// survey's page, kept apart from what the page says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qxenv {

// `raw` as well-formed UTF-8 that shows every byte it had: control characters (C0, DEL, the C1 range, line and
// paragraph separators, and the bidirectional controls that would reorder what follows them) and bytes that are
// not UTF-8 are written as \xHH per byte; everything else is kept.
[[nodiscard]] std::string visible_text(std::string_view raw);

// `text` cut to at most `max_code_points` code points, an ellipsis marking the cut; `text` must be UTF-8.
[[nodiscard]] std::string shortened(const std::string& text, std::size_t max_code_points);

// The five characters HTML gives a meaning to (& < > " ') as character references; for UTF-8 input.
[[nodiscard]] std::string html_escape(std::string_view text);

// Any outside string ready for HTML text or a quoted attribute value: html_escape(visible_text(raw)).
[[nodiscard]] std::string html_text(std::string_view raw);

// The length in pixels of a bar for `count` when `max` fills `extent`: 0 for a count of 0 (and whenever max is
// 0), `extent` for the largest, at least one pixel for any other count so that no counted item goes unseen.
[[nodiscard]] int scaled_length(std::uint64_t count, std::uint64_t max, int extent);

// The values of a count axis up to `max`: 0 and multiples of a step of 1, 2 or 5 times a power of ten, at most
// five in all; just 0 when max is 0.
[[nodiscard]] std::vector<std::uint64_t> axis_ticks(std::uint64_t max);

struct ChartBar {
  std::string label;  // the category, as it came (escaped when drawn)
  std::uint64_t count = 0;
  std::string data_value;  // the bar's data attribute value, naming the category for tests and tools
};

struct Chart {
  std::string id;              // the element id, unique in the page
  std::string title;           // what the chart shows, for its <title> and screen readers
  std::string data_attribute;  // the data attribute naming each bar's category, e.g. "data-bin"
  std::string fill;            // the bars' colour, "#rrggbb"
  std::string category_axis;   // the title of the category axis
  std::string count_axis;      // the title of the count axis
  std::vector<ChartBar> bars;
};

// Vertical bars side by side, categories along the bottom, each count over its bar.
[[nodiscard]] std::string column_chart(const Chart& chart);

// Horizontal bars one under another, categories to the left, each count after its bar.
[[nodiscard]] std::string bar_chart(const Chart& chart);

}  // namespace qxenv
