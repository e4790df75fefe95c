// The escapes a server's text may write a character in, read one at a time: a JSON escape ("\n",
// "\u005f", a surrogate pair), a percent-escape ("%5F") and an HTML character reference ("&#x5F;",
// "&#95;", "&lowbar;"). Lenient: what is no escape of the kind is none, never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavit::addin::oauth2 {

// What the escape at `at` stands for (UTF-8) and how many bytes it takes; none when there is none.
using Unescaped = std::optional<std::pair<std::string, std::size_t>>;

Unescaped jsonEscapeAt(std::string_view text, std::size_t at);
Unescaped percentEscapeAt(std::string_view text, std::size_t at);
Unescaped htmlReferenceAt(std::string_view text, std::size_t at);

}  // namespace tavit::addin::oauth2
