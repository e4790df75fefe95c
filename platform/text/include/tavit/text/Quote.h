// Text from outside (an id, a name or a body that a page, a server or a file supplied) quoted in a log line or
// an error text. Such text can be as long as what carried it, megabytes: every quote of it is cut to a few
// hundred bytes by this one rule, so that no line or error grows with what the outside sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavit::platform::text {

// The most bytes a quote keeps, "…" included.
inline constexpr std::size_t kQuoteMaximumBytes = 320;

// The text whole when it is at most `most` bytes long; otherwise its first bytes, ending before the start of
// a UTF-8 character, and "…" (U+2026) in place of the rest, at most `most` bytes in all. Reads only the
// bytes it keeps.
std::string quote(std::string_view text, std::size_t most = kQuoteMaximumBytes);

}  // namespace tavit::platform::text
