// Base64 of RFC 4648 (the standard alphabet with "=" padding). Decoding is strict: a character outside the
// alphabet, a length that is not a multiple of four or padding anywhere but at the end refuses the whole
// text, so that a signature with a stray character is never read as a shorter one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::platform::base64 {

std::string encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// The URL and file name alphabet ("-" and "_"), without padding, as tokens and PKCE carry it.
std::string encode_url(const std::vector<std::uint8_t>& bytes);
// The URL and file name alphabet with or without padding, otherwise as strict as `decode`.
std::optional<std::vector<std::uint8_t>> decode_url(std::string_view text);

}  // namespace tavit::platform::base64
