// Safe text and SVG bar charts for the survey's page. Coordinates are whole pixels so that bars have crisp edges
// and their sizes can be read back exactly from the markup and, within a pixel, from a rendering.
#include "cli/svg_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qxenv {
namespace {

// Length of the well-formed UTF-8 sequence at text[i] and its code point, or 0 when the bytes there are not one
// (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must be in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  code_point = value;
  return length;
}

// Characters that act instead of showing: a file name must not reorder or break the text around it.
bool acts_instead_of_showing(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_hex_bytes(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += escaped;
  }
}

std::size_t code_points(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A rough width of text in the page's sans-serif face, enough to leave room for labels: characters of three and
// four bytes in UTF-8 (CJK among them) taken as a full em wide.
int text_width(std::string_view utf8, int font_px) {
  double ems = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ems += b >= 0xE0 ? 1.0 : 0.62;
  }
  return static_cast<int>(std::ceil(ems * font_px));
}

std::string number(std::uint64_t value) { return std::to_string(value); }
std::string number(int value) { return std::to_string(value); }

std::uint64_t largest(const Chart& chart) {
  std::uint64_t max = 0;
  for (const ChartBar& bar : chart.bars) max = std::max(max, bar.count);
  return max;
}

// The <svg> start with its accessible name and a description listing every value, so that the numbers do not
// depend on seeing the picture.
std::string svg_start(const Chart& chart, int width, int height) {
  const std::string id = html_text(chart.id);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"" + id + "\" width=\"" +
                    number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
                    number(height) + "\" role=\"img\" aria-label=\"" + html_text(chart.title) +
                    "\" aria-describedby=\"" + id + "-desc\">\n<title>" + html_text(chart.title) +
                    "</title>\n<desc id=\"" + id + "-desc\">";
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    svg += (i == 0 ? "" : "; ") + html_text(chart.bars[i].label) + ": " + number(chart.bars[i].count);
  }
  if (chart.bars.empty()) svg += "nothing counted";
  return svg + "</desc>\n";
}

std::string bar_rect(const Chart& chart, const ChartBar& bar, int x, int y, int width, int height) {
  return "<rect class=\"bar\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
         "\" height=\"" + number(height) + "\" fill=\"" + html_text(chart.fill) + "\" " +
         html_text(chart.data_attribute) + "=\"" + html_text(bar.data_value) + "\" data-count=\"" + number(bar.count) +
         "\"><title>" + html_text(bar.label) + ": " + number(bar.count) + "</title></rect>\n";
}

std::string text_at(int x, int y, const char* anchor, const std::string& escaped, const char* css_class = "label") {
  return "<text class=\"" + std::string(css_class) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
         "\" text-anchor=\"" + anchor + "\">" + escaped + "</text>\n";
}

std::string turned_text(int x, int y, int degrees, const char* anchor, const std::string& escaped,
                        const char* css_class = "label") {
  return "<text class=\"" + std::string(css_class) + "\" transform=\"translate(" + number(x) + " " + number(y) +
         ") rotate(" + number(degrees) + ")\" text-anchor=\"" + anchor + "\">" + escaped + "</text>\n";
}

std::string line(int x1, int y1, int x2, int y2, const char* css_class) {
  return "<line class=\"" + std::string(css_class) + "\" x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" +
         number(x2) + "\" y2=\"" + number(y2) + "\"/>\n";
}

constexpr int kChartWidth = 1000;
constexpr int kFontPx = 12;
constexpr std::size_t kLabelCodePoints = 40;  // longer category labels are cut in the chart (tables show them whole)

}  // namespace

std::string visible_text(std::string_view raw) {
  std::string shown;
  shown.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence(raw, i, c);
    if (length == 0) {
      append_hex_bytes(shown, raw.substr(i, 1));
      ++i;
      continue;
    }
    if (acts_instead_of_showing(c)) {
      append_hex_bytes(shown, raw.substr(i, length));
    } else {
      shown.append(raw.substr(i, length));
    }
    i += length;
  }
  return shown;
}

std::string shortened(const std::string& text, std::size_t max_code_points) {
  if (code_points(text) <= max_code_points) return text;
  if (max_code_points == 0) return {};
  std::size_t kept = 0;
  std::size_t end = 0;
  // Stop at the start of the code point that would be one too many, leaving room for the ellipsis.
  for (; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == max_code_points - 1) break;
  }
  return text.substr(0, end) + "\u2026";
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string html_text(std::string_view raw) { return html_escape(visible_text(raw)); }

int scaled_length(std::uint64_t count, std::uint64_t max, int extent) {
  if (count == 0 || max == 0 || extent <= 0) return 0;
  if (count >= max) return extent;
  // The ratio first: count * extent could overflow for counts near the top of the range.
  const long double ratio = static_cast<long double>(count) / static_cast<long double>(max);
  const long rounded = std::lround(ratio * extent);
  return static_cast<int>(std::clamp(rounded, 1L, static_cast<long>(extent)));
}

std::vector<std::uint64_t> axis_ticks(std::uint64_t max) {
  std::vector<std::uint64_t> ticks{0};
  if (max == 0) return ticks;
  std::uint64_t step = 1;
  for (std::uint64_t power = 1;; power *= 10) {
    // Ends by power 1e18 at the latest (any 64-bit max is at most 4 steps of 5e18), so power * 10 cannot
    // overflow.
    if (max / power <= 4) {
      step = power;
      break;
    }
    if (max / (2 * power) <= 4) {
      step = 2 * power;
      break;
    }
    if (max / (5 * power) <= 4) {
      step = 5 * power;
      break;
    }
  }
  for (std::uint64_t value = step; value <= max; value += step) {
    ticks.push_back(value);
    if (value > max - step) break;  // the next one is past max, and adding the step might wrap
  }
  return ticks;
}

std::string column_chart(const Chart& chart) {
  const std::uint64_t max = largest(chart);
  const std::vector<std::uint64_t> ticks = axis_ticks(max);
  int tick_label_width = 0;
  for (const std::uint64_t tick : ticks) {
    tick_label_width = std::max(tick_label_width, text_width(number(tick), kFontPx));
  }
  const int left = tick_label_width + 34;  // the tick labels and the turned axis title
  const int right = 12;
  const int columns = std::max<int>(1, static_cast<int>(chart.bars.size()));
  const int slot = (kChartWidth - left - right) / columns;
  const int bar_width = std::max(1, slot * 3 / 4);

  int count_width = 0;
  int label_width = 0;
  for (const ChartBar& bar : chart.bars) {
    count_width = std::max(count_width, text_width(number(bar.count), kFontPx));
    label_width = std::max(label_width, text_width(shortened(visible_text(bar.label), kLabelCodePoints), kFontPx));
  }
  // Counts too wide for a column stand upright over their bars; so do category labels, slanted, below.
  const bool turned_counts = count_width > slot - 4;
  const bool slanted_labels = label_width > slot - 6;
  const int top = turned_counts ? count_width + 14 : 26;
  const int plot_height = 240;
  const int bottom = slanted_labels ? label_width * 3 / 5 + 40 : 48;
  const int height = top + plot_height + bottom;
  const int base = top + plot_height;

  std::string svg = svg_start(chart, kChartWidth, height);
  for (const std::uint64_t tick : ticks) {
    const int y = base - scaled_length(tick, max, plot_height);
    if (tick != 0) svg += line(left, y, kChartWidth - right, y, "grid");
    svg += line(left - 4, y, left, y, "axis");
    svg += text_at(left - 7, y + 4, "end", number(tick), "tick");
  }
  svg += line(left, top, left, base, "axis");
  svg += line(left, base, kChartWidth - right, base, "axis");
  svg += turned_text(14, top + plot_height / 2, -90, "middle", html_text(chart.count_axis), "axis-title");
  svg += text_at(left + (kChartWidth - left - right) / 2, height - 8, "middle", html_text(chart.category_axis),
                 "axis-title");
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const ChartBar& bar = chart.bars[i];
    const int center = left + static_cast<int>(i) * slot + slot / 2;
    const int bar_height = scaled_length(bar.count, max, plot_height);
    if (bar_height > 0) svg += bar_rect(chart, bar, center - bar_width / 2, base - bar_height, bar_width, bar_height);
    svg += turned_counts ? turned_text(center + 4, base - bar_height - 5, -90, "start", number(bar.count), "count")
                         : text_at(center, base - bar_height - 5, "middle", number(bar.count), "count");
    const std::string label = html_escape(shortened(visible_text(bar.label), kLabelCodePoints));
    svg += slanted_labels ? turned_text(center + 4, base + 14, -35, "end", label)
                          : text_at(center, base + 17, "middle", label);
  }
  if (max == 0) {
    const int middle = left + (kChartWidth - left - right) / 2;
    svg += text_at(middle, top + plot_height / 2, "middle", "nothing counted", "empty");
  }
  return svg + "</svg>\n";
}

std::string bar_chart(const Chart& chart) {
  const std::uint64_t max = largest(chart);
  const std::vector<std::uint64_t> ticks = axis_ticks(max);
  int label_width = 0;
  int count_width = 0;
  for (const ChartBar& bar : chart.bars) {
    label_width = std::max(label_width, text_width(shortened(visible_text(bar.label), kLabelCodePoints), kFontPx));
    count_width = std::max(count_width, text_width(number(bar.count), kFontPx));
  }
  // Labels are cut to 40 characters, at most 480 pixels; the last tick label is centred on the end of the scale
  // and must fit too.
  const int left = std::min(label_width, 480) + 14;
  const int right = std::max(count_width + 12, text_width(number(ticks.back()), kFontPx) / 2 + 8);
  const int plot_width = kChartWidth - left - right;
  const int row = 26;
  const int thickness = 18;
  const int top = 8;
  const int rows = std::max<int>(1, static_cast<int>(chart.bars.size()));
  const int axis_y = top + rows * row;
  const int height = axis_y + 44;

  std::string svg = svg_start(chart, kChartWidth, height);
  for (const std::uint64_t tick : ticks) {
    const int x = left + scaled_length(tick, max, plot_width);
    if (tick != 0) svg += line(x, top, x, axis_y, "grid");
    svg += line(x, axis_y, x, axis_y + 4, "axis");
    svg += text_at(x, axis_y + 17, "middle", number(tick), "tick");
  }
  svg += line(left, top, left, axis_y, "axis");
  svg += line(left, axis_y, left + plot_width, axis_y, "axis");
  svg += text_at(left + plot_width / 2, height - 6, "middle", html_text(chart.count_axis), "axis-title");
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const ChartBar& bar = chart.bars[i];
    const int y = top + static_cast<int>(i) * row;
    const int length = scaled_length(bar.count, max, plot_width);
    svg += text_at(left - 8, y + row / 2 + 4, "end", html_escape(shortened(visible_text(bar.label), kLabelCodePoints)));
    if (length > 0) svg += bar_rect(chart, bar, left, y + (row - thickness) / 2, length, thickness);
    svg += text_at(left + length + 6, y + row / 2 + 4, "start", number(bar.count), "count");
  }
  if (max == 0) svg += text_at(left + plot_width / 2, top + rows * row / 2 + 4, "middle", "nothing counted", "empty");
  return svg + "</svg>\n";
}

}  // namespace qxenv
