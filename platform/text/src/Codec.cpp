#include "tavit/text/Codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavit::platform::text {

namespace {

using Byte = unsigned char;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr std::uint64_t kHighBitOfEachByte = 0x8080808080808080;
constexpr std::uint64_t kNonAsciiBitsOfEachUnit = 0xFF80FF80FF80FF80;

bool is_continuation(Byte b) {
    return (b & 0xC0) == 0x80;
}
bool is_high_surrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// A decoded code point and the bytes it took; or kIllFormed and the length of the maximal subpart, which
// the lenient forms turn into one U+FFFD.
struct Step {
    char32_t code_point;
    std::size_t length;
};

// Checks the second byte against the range its lead allows (the table of well-formed byte sequences), so
// overlong forms, surrogates and values above U+10FFFF stop at the lead byte, exactly where the maximal
// subpart ends, without decoding them first.
Step decode_multibyte(const Byte* p, const Byte* end) {
    const Byte lead = p[0];
    const auto available = static_cast<std::size_t>(end - p);
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || !is_continuation(p[1]))
            return {kIllFormed, 1};
        return {(char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3F), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const Byte low = lead == 0xE0 ? 0xA0 : 0x80;
        const Byte high = lead == 0xED ? 0x9F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high)
            return {kIllFormed, 1};
        if (available < 3 || !is_continuation(p[2]))
            return {kIllFormed, 2};
        return {(char32_t{lead} & 0x0F) << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const Byte low = lead == 0xF0 ? 0x90 : 0x80;
        const Byte high = lead == 0xF4 ? 0x8F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high)
            return {kIllFormed, 1};
        if (available < 3 || !is_continuation(p[2]))
            return {kIllFormed, 2};
        if (available < 4 || !is_continuation(p[3]))
            return {kIllFormed, 3};
        return {(char32_t{lead} & 0x07) << 18 | char32_t{p[1] & 0x3Fu} << 12 | char32_t{p[2] & 0x3Fu} << 6 |
                    (p[3] & 0x3F),
                4};
    }
    // A continuation byte, C0, C1 or F5..FF never starts a well-formed sequence.
    return {kIllFormed, 1};
}

// Says why the sequence at p, already found ill-formed, is refused: by its structure first, then by its
// value.
Utf8Error classify(const Byte* p, const Byte* end) {
    const Byte lead = p[0];
    std::size_t length;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    else
        return Utf8Error::invalid_lead_byte;
    if (static_cast<std::size_t>(end - p) < length)
        return Utf8Error::truncated_sequence;
    for (std::size_t k = 1; k < length; ++k)
        if (!is_continuation(p[k]))
            return Utf8Error::invalid_continuation_byte;
    return Utf8Error::invalid_code_point;
}

// Skips the ASCII run at p, a word at a time while it lasts.
const Byte* skip_ascii(const Byte* p, const Byte* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & kHighBitOfEachByte)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

char16_t* put_utf16(char16_t* out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

char* put_utf8(char* out, char32_t cp) {
    if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}

// Every sequence, well-formed or not, takes at least as many bytes as the UTF-16 units it becomes, so the
// output is sized once to the input and cut to what was written.
template <bool Lenient>
Result<std::u16string, Utf8Error> decode_utf8(std::string_view utf8) {
    std::u16string result(utf8.size(), u'\0');
    char16_t* out = result.data();
    const auto* const begin = reinterpret_cast<const Byte*>(utf8.data());
    const auto* const end = begin + utf8.size();
    const Byte* p = begin;
    while (p < end) {
        if (*p < 0x80) {
            const Byte* const run = p;
            p = skip_ascii(p, end);
            out = std::copy(run, p, out);
            continue;
        }
        const Step step = decode_multibyte(p, end);
        if (step.code_point != kIllFormed) {
            out = put_utf16(out, step.code_point);
        } else if constexpr (Lenient) {
            *out++ = static_cast<char16_t>(kReplacement);
        } else {
            return fail(Failure<Utf8Error>{classify(p, end), static_cast<std::size_t>(p - begin)});
        }
        p += step.length;
    }
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

// Counts the bytes first, so that the output is allocated once at its exact size: a UTF-16 unit can take
// up to three bytes, and sizing for the worst case would triple the memory of mostly ASCII texts.
template <bool Lenient>
Result<std::string, Utf16Error> encode_utf8(std::u16string_view utf16) {
    const char16_t* const begin = utf16.data();
    const char16_t* const end = begin + utf16.size();
    std::size_t length = 0;
    for (const char16_t* p = begin; p < end;) {
        if (end - p >= 4) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (!(word & kNonAsciiBitsOfEachUnit)) {
                length += 4;
                p += 4;
                continue;
            }
        }
        const char16_t unit = *p++;
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (is_high_surrogate(unit) && p < end && is_low_surrogate(*p)) {
            length += 4;
            ++p;
        } else if (!Lenient && is_high_surrogate(unit)) {
            return fail(Failure<Utf16Error>{Utf16Error::unpaired_high_surrogate,
                                            static_cast<std::size_t>(p - 1 - begin)});
        } else if (!Lenient && is_low_surrogate(unit)) {
            return fail(Failure<Utf16Error>{Utf16Error::unpaired_low_surrogate,
                                            static_cast<std::size_t>(p - 1 - begin)});
        } else {
            length += 3;  // the rest of the BMP, or U+FFFD for an unpaired surrogate
        }
    }

    std::string result(length, '\0');
    char* out = result.data();
    for (const char16_t* p = begin; p < end;) {
        if (end - p >= 4) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (!(word & kNonAsciiBitsOfEachUnit)) {
                out = std::copy(p, p + 4, out);
                p += 4;
                continue;
            }
        }
        const char16_t unit = *p++;
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (is_high_surrogate(unit) && p < end && is_low_surrogate(*p)) {
            out = put_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (*p++ - 0xDC00));
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            out = put_utf8(out, kReplacement);
        } else {
            out = put_utf8(out, unit);
        }
    }
    return result;
}

}  // namespace

std::string_view describe(Utf8Error error) noexcept {
    switch (error) {
        case Utf8Error::invalid_lead_byte:
            return "invalid UTF-8 lead byte";
        case Utf8Error::truncated_sequence:
            return "truncated UTF-8 sequence";
        case Utf8Error::invalid_continuation_byte:
            return "invalid UTF-8 continuation byte";
        case Utf8Error::invalid_code_point:
            return "invalid UTF-8 code point";
    }
    return "invalid UTF-8";
}

std::string_view describe(Utf16Error error) noexcept {
    switch (error) {
        case Utf16Error::unpaired_high_surrogate:
            return "unpaired UTF-16 high surrogate";
        case Utf16Error::unpaired_low_surrogate:
            return "unpaired UTF-16 low surrogate";
    }
    return "invalid UTF-16";
}

Result<std::u16string, Utf8Error> utf8_to_utf16(std::string_view utf8) {
    return decode_utf8<false>(utf8);
}

Result<std::string, Utf16Error> utf16_to_utf8(std::u16string_view utf16) {
    return encode_utf8<false>(utf16);
}

std::u16string utf8_to_utf16_lenient(std::string_view utf8) {
    return *decode_utf8<true>(utf8);
}

std::string utf16_to_utf8_lenient(std::u16string_view utf16) {
    return *encode_utf8<true>(utf16);
}

std::string utf8_lenient(std::string_view utf8) {
    if (is_valid_utf8(utf8))
        return std::string(utf8);
    return utf16_to_utf8_lenient(utf8_to_utf16_lenient(utf8));
}

bool is_valid_utf8(std::string_view utf8) noexcept {
    const auto* p = reinterpret_cast<const Byte*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            p = skip_ascii(p, end);
            continue;
        }
        const Step step = decode_multibyte(p, end);
        if (step.code_point == kIllFormed)
            return false;
        p += step.length;
    }
    return true;
}

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kLowBitsOfEachByte = 0x7F7F7F7F7F7F7F7F;

// The high bit of each byte of the word whose low seven bits are at least `n` (1..128): exact byte by byte,
// as no sum carries into the next byte.
std::uint64_t at_least(std::uint64_t low_bits, unsigned n) {
    return (low_bits + kEachByte * (0x80 - n)) & kHighBitOfEachByte;
}

// Whether the word holds a byte that is not shown as it is by itself: not printable ASCII, the tab or a line
// break (LF, VT, FF, CR). Exact: a control, DEL or a byte past ASCII.
bool holds_other_than_plain_ascii(std::uint64_t word) {
    const std::uint64_t low = word & kLowBitsOfEachByte;
    const std::uint64_t below_space = ~at_least(low, 0x20) & kHighBitOfEachByte;
    const std::uint64_t kept_control = at_least(low, '\t') & ~at_least(low, '\r' + 1);
    const std::uint64_t del = at_least(low, 0x7F);
    return ((below_space & ~kept_control) | del | (word & kHighBitOfEachByte)) != 0;
}

// The characters kept among the controls: the tab and the line breaks (LF, VT, FF, CR; NEL is kept below).
bool is_kept_control(Byte b) {
    return b == '\t' || (b >= '\n' && b <= '\r');
}

bool is_plain_ascii(Byte b) {
    return (b >= 0x20 && b < 0x7F) || is_kept_control(b);
}

// Skips the plain ASCII at p, a word at a time while it lasts.
const Byte* skip_plain_ascii(const Byte* p, const Byte* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (holds_other_than_plain_ascii(word))
            break;
        p += 8;
    }
    while (p < end && is_plain_ascii(*p))
        ++p;
    return p;
}

constexpr char32_t kNextLine = 0x85;

// Calls keep(run) for each run of `bytes` shown as it is and replace() for each place shown as one U+FFFD, in
// order: each maximal ill-formed subsequence, and each control character other than the tab and the line
// breaks (NUL, the other C0 controls, DEL, and the C1 controls but NEL), which a terminal acts on and a text
// system draws as nothing or ends a text at.
template <typename Keep, typename Replace>
void visit_shown(std::string_view bytes, Keep&& keep, Replace&& replace) {
    const auto* const begin = reinterpret_cast<const Byte*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const Byte* p = begin;
    const Byte* kept = begin;
    const auto keep_until = [&](const Byte* at) {
        if (at > kept) {
            keep(bytes.substr(static_cast<std::size_t>(kept - begin), static_cast<std::size_t>(at - kept)));
        }
    };
    while (p < end) {
        p = skip_plain_ascii(p, end);
        if (p == end) {
            break;
        }
        std::size_t length = 1;
        bool shown = false;
        if (*p >= 0x80) {
            const Step step = decode_multibyte(p, end);
            length = step.length;
            shown = step.code_point != kIllFormed &&
                    (step.code_point < 0x80 || step.code_point > 0x9F || step.code_point == kNextLine);
        }
        if (!shown) {
            keep_until(p);
            replace();
            kept = p + length;
        }
        p += length;
    }
    keep_until(end);
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

bool is_utf8_shown(std::string_view text) noexcept {
    bool shown = true;
    visit_shown(
        text, [](std::string_view) {}, [&shown] { shown = false; });
    return shown;
}

void append_utf8_shown(std::string& out, std::string_view bytes) {
    visit_shown(
        bytes, [&out](std::string_view run) { out.append(run); }, [&out] { out.append(kReplacementUtf8); });
}

std::size_t utf8_shown_size(std::string_view bytes) noexcept {
    std::size_t size = 0;
    visit_shown(
        bytes, [&size](std::string_view run) { size += run.size(); },
        [&size] { size += kReplacementUtf8.size(); });
    return size;
}

std::string utf8_shown(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    append_utf8_shown(shown, bytes);
    return shown;
}

void make_utf8_shown(std::string& text, std::size_t from) {
    if (from >= text.size()) {
        return;
    }
    const std::string_view tail = std::string_view(text).substr(from);
    if (is_utf8_shown(tail)) {
        return;
    }
    const std::string shown = utf8_shown(tail);
    text.replace(from, std::string::npos, shown);
}

std::string_view utf8_prefix(std::string_view text, std::size_t most) noexcept {
    if (text.size() <= most) {
        return text;
    }
    // Where the character that the cut falls in starts, when the bytes before the cut make one.
    std::size_t start = most;
    for (int step = 0; step < 3 && start > 0 && is_continuation(static_cast<Byte>(text[start])); ++step) {
        --start;
    }
    if (start == most) {
        return text.substr(0, most);
    }
    const auto* const lead = reinterpret_cast<const Byte*>(text.data()) + start;
    const Step step = decode_multibyte(lead, reinterpret_cast<const Byte*>(text.data()) + text.size());
    // A well-formed character across the cut is left out whole; ill-formed bytes are cut where they are.
    return step.code_point != kIllFormed && start + step.length > most ? text.substr(0, start)
                                                                       : text.substr(0, most);
}

}  // namespace tavit::platform::text
