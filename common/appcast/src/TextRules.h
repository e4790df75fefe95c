// Text rules shared by item construction and the feed reader. Characters are judged by their Unicode
// categories (ICU); texts are UTF-8 and converted through the one codec where code units are counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/appcast/AppcastValue.h"

namespace tavit::common::appcast {

// Without leading and trailing Zs, Zl, Zp, U+0009 to U+000D and U+0085.
std::string trimWhitespaceAndNewlines(std::string_view text);
// The same as a piece of `text` when it is found without decoding it (as for most texts); else nothing.
std::optional<std::string_view> trimmedInPlace(std::string_view text);
std::string lowercase(std::string_view text);
// Letters, marks and numbers (categories L, M, N), "_", "." and "-".
bool isAllowedChannelCharacter(char32_t scalar);
bool isAllowedChannelName(std::string_view text);
std::string sanitizeChannel(std::string_view text);
// Pieces between blanks (Zs), tabs and commas, lowercased, empty ones dropped.
StringSet splitHardwareRequirements(std::string_view text);
// A version from a distrusted feed keeps at most ten UTF-16 code units from its first letter on.
std::string shortenDistrustedVersion(std::string_view text);
// Leading blanks skipped, an optional sign, the digits up to the first other character; 0 without
// digits; saturating at the limits of 64 bits.
std::int64_t lenientInt64(std::string_view text);
// "E, dd MMM yyyy HH:mm:ss Z" in English; nullopt when the whole text does not match.
std::optional<std::chrono::system_clock::time_point> parseFeedDate(std::string_view text);
// The same, by ICU's date parser alone.
std::optional<std::chrono::system_clock::time_point> parseFeedDateWithIcu(std::string_view text);
// The plain form "Mon, 01 Jan 2024 00:00:00 +0000" read directly: a day of the week that matches the date,
// two-digit fields, a four-digit year from 1900 on and a numeric offset. nullopt for anything else, which
// parseFeedDate leaves to ICU.
std::optional<std::chrono::system_clock::time_point> parseRfc822Date(std::string_view text);
// Without the last "." of the last path component and what follows it.
std::string deletingPathExtension(std::string_view path);

}  // namespace tavit::common::appcast
