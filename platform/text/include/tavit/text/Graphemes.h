// Counting characters as a reader sees them: extended grapheme clusters of Unicode Standard Annex #29,
// so that "é" written as e and a combining accent, a flag made of two regional indicators or an emoji
// joined from several code points each count once. Bytes and UTF-16 units would overcount all of these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavit::platform::text {

// The number of extended grapheme clusters of `utf8`. Ill-formed bytes are read as the lenient decoder
// reads them (one U+FFFD per maximal ill-formed subsequence), each of which counts once.
std::size_t count_graphemes(std::string_view utf8);

// The first `count` extended grapheme clusters of `utf8`, or all of it when it has fewer. Ill-formed bytes
// come back as the lenient decoder reads them (U+FFFD).
std::string first_graphemes(std::string_view utf8, std::size_t count);

}  // namespace tavit::platform::text
