/*
 * Trims Unicode white space from both ends of UTF-8 text and returns a view into the caller's
 * bytes, so nothing is copied. The front is scanned forwards and the back a character at a time
 * backwards, both using the same decoder; ill-formed bytes count as text and stop the trimming.
 */
#include "tavit/text/Trim.h"

#include <cstddef>

namespace tavit::platform::text {

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the white-space character starting at `at`, or 0.
std::size_t whiteSpaceAt(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const std::size_t left = s.size() - at;
    if (byte(0) < 0x80)
        return isWhiteSpace(byte(0)) ? 1 : 0;
    if ((byte(0) & 0xE0) == 0xC0 && left >= 2 && (byte(1) & 0xC0) == 0x80) {
        const char32_t c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        // The lower bound refuses overlong forms: C0 A0 would otherwise decode to 0x20 and pass as
        // a space.
        return c >= 0x80 && isWhiteSpace(c) ? 2 : 0;
    }
    if ((byte(0) & 0xF0) == 0xE0 && left >= 3 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80) {
        const char32_t c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        return c >= 0x800 && isWhiteSpace(c) ? 3 : 0;
    }
    // No white space lies above U+3000, so four-byte sequences need no decoding.
    return 0;
}

// Start of the character that ends just before `end`.
std::size_t previousStart(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

}  // namespace

std::string_view trim_whitespace_and_newlines(std::string_view utf8) noexcept {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const std::size_t length = whiteSpaceAt(utf8, begin);
        if (length == 0)
            break;
        begin += length;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        const std::size_t start = previousStart(utf8, end);
        // The lengths must match: for a space followed by a stray 0x80, start is at the space but
        // the length is 1, not 2, so both bytes stay. Stepping back may also pass begin when the
        // remaining text starts with continuation bytes.
        if (start < begin || whiteSpaceAt(utf8, start) != end - start)
            break;
        end = start;
    }
    return utf8.substr(begin, end - begin);
}

}  // namespace tavit::platform::text
