// How the app orders version texts: character by character, except that runs of digits compare by their
// numeric value, so 1.14.1 comes after 1.9.0. No locale takes part.
#pragma once

#include <string_view>

namespace tavit::app::utils {

enum class ComparisonResult { ascending, same, descending };

// ascending when lhs orders before rhs.
ComparisonResult compareVersions(std::string_view lhs, std::string_view rhs);

}  // namespace tavit::app::utils
