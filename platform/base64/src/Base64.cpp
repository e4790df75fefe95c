/*
 * Converts between bytes and Base64 text, three bytes to four letters, in both the standard and
 * the URL alphabet. The standard pair does the bit work, with a lookup table built at compile time
 * for decoding. The URL pair only swaps two letters and handles the padding around it, so its
 * strictness rests largely on the standard decoder.
 */
#include "tavit/base64/Base64.h"

#include <array>

namespace tavit::platform::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Starts with every entry invalid and then fills in the 64 letters, so any other byte, '='
// included, reads as kInvalid.
constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) {
        v = kInvalid;
    }
    for (std::uint8_t i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

std::string encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 letters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
    // gives 0x4D0000, whose first two letters are T (19) and Q (16), so the result is "TQ==".
    if (rest > 0) {
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2) {
            group |= bytes[i + 1] << 8;
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t written = 0;
    // Every group but the last holds four letters of the alphabet: a value past 63 (kInvalid, '=' among
    // them) in any of them refuses the text.
    const std::size_t body = text.empty() ? 0 : text.size() - 4;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < body; i += 4) {
        const std::uint32_t a = kValues[in[i]];
        const std::uint32_t b = kValues[in[i + 1]];
        const std::uint32_t c = kValues[in[i + 2]];
        const std::uint32_t d = kValues[in[i + 3]];
        // Letter values are at most 63 and leave the top two bits clear, while kInvalid sets them,
        // so one test covers all four.
        if (((a | b | c | d) & 0xC0) != 0) {
            return std::nullopt;
        }
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[written++] = static_cast<std::uint8_t>(group >> 16);
        out[written++] = static_cast<std::uint8_t>(group >> 8);
        out[written++] = static_cast<std::uint8_t>(group);
    }
    // The last group, which may end in padding.
    if (!text.empty()) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[body + k];
            std::uint8_t value = 0;
            if (c == '=') {
                // Padding may stand only in the last one or two places. "T===" counts as padding
                // 2, so the '=' at index 1 is below 4 - 2 and refuses the text.
                if (k < 4 - padding) {
                    return std::nullopt;
                }
            } else {
                value = kValues[static_cast<unsigned char>(c)];
                if (value == kInvalid) {
                    return std::nullopt;
                }
            }
            group = (group << 6) | value;
        }
        out[written++] = static_cast<std::uint8_t>(group >> 16);
        if (padding < 2) {
            out[written++] = static_cast<std::uint8_t>(group >> 8);
        }
        if (padding < 1) {
            out[written++] = static_cast<std::uint8_t>(group);
        }
    }
    // The buffer was sized for full groups; padding leaves one or two bytes of it unused.
    out.resize(written);
    return out;
}

std::string encode_url(const std::vector<std::uint8_t>& bytes) {
    std::string text = encode(bytes);
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> decode_url(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        // The letters of the standard alphabet must be refused here, or they would pass through to
        // decode as valid.
        if (c == '+' || c == '/') {
            return std::nullopt;
        }
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // Fills up to a multiple of four: 2 letters get two '=', and 4 get none. A remainder of 1 gets
    // three, which decode refuses, as no byte fits in one letter.
    standard.append((4 - standard.size() % 4) % 4, '=');
    return decode(standard);
}

}  // namespace tavit::platform::base64
