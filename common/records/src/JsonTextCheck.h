// The check of a JSON text before any of it is built: one pass over its bytes, building nothing, that finds
// the first fault of the text (a token, a literal, the structure, the nesting) and tells it by the byte where
// it lies and a few bytes from there. What passes is read by the JSON library's parser without a fault of
// its own but a number beyond a double's range, so the parser never makes its reason, which copies the
// token it stopped at, and the blanks before it, into its message character by character.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavit::common::detail {

// Throws the first fault of `text` as a DecodingError of corrupted data at the root. A NUL byte outside a
// string ends the text, as it does for the parser. Returns the bytes looked at.
std::size_t checkJsonText(std::string_view text);

}  // namespace tavit::common::detail
