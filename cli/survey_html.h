// The self-contained HTML page of a survey: the counts as text and the charts as inline SVG.
#pragma once

#include <string>

#include "cli/survey_summary.h"

namespace qxenv {

// One page with nothing fetched from anywhere and no script: `title` names the archive surveyed.
[[nodiscard]] std::string survey_html(const SurveySummary& summary, const std::string& title);

}  // namespace qxenv
