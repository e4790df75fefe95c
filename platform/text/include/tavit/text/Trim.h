// Trimming with the Unicode white-space set (spaces, tabs, line and paragraph breaks, no-break and
// typographic spaces), as feeds and user-facing texts are trimmed.
#pragma once

#include <string_view>

namespace tavit::platform::text {

// `utf8` without leading and trailing white space and line breaks. Ill-formed bytes count as text.
std::string_view trim_whitespace_and_newlines(std::string_view utf8) noexcept;

}  // namespace tavit::platform::text
