// The one UTF-8/UTF-16 codec. Strict forms refuse ill-formed text and say where and why; lenient forms
// replace each maximal ill-formed subsequence with U+FFFD, as the Unicode Standard recommends, so that
// every decoder in the code agrees on how many replacement characters a broken text becomes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tavit/result/Result.h"

namespace tavit::platform::text {

// Why a UTF-8 text is refused. A lead byte announces a length by its high bits; one that announces none
// (10xxxxxx or 11111xxx) is invalid. A text that ends before the announced length is truncated, a byte
// inside it that is not 10xxxxxx is a bad continuation, and a sequence that is complete but overlong, a
// surrogate or above U+10FFFF has an invalid code point.
enum class Utf8Error { invalid_lead_byte, truncated_sequence, invalid_continuation_byte, invalid_code_point };

// Why a UTF-16 text is refused: a high surrogate not followed by a low one, or a low one not preceded by
// a high one.
enum class Utf16Error { unpaired_high_surrogate, unpaired_low_surrogate };

// The messages callers log and throw; they are part of what callers show, so they do not change.
std::string_view describe(Utf8Error error) noexcept;
std::string_view describe(Utf16Error error) noexcept;

template <typename Error>
struct Failure {
    Error error;
    std::size_t offset;  // in code units of the input, at the start of the first ill-formed sequence
};

// The converted text or the first failure; `value()` on a failure throws std::range_error with its
// description, as the standard library's converters do.
template <typename T, typename Error>
using Result = platform::Result<T, Failure<Error>>;

template <typename Error>
std::string_view describe(const Failure<Error>& failure) noexcept {
    return describe(failure.error);
}

template <typename Error>
[[noreturn]] void throw_error(const Failure<Error>& failure) {
    throw std::range_error(std::string(describe(failure.error)));
}

// Strict conversions.
Result<std::u16string, Utf8Error> utf8_to_utf16(std::string_view utf8);
Result<std::string, Utf16Error> utf16_to_utf8(std::u16string_view utf16);

// Lenient conversions: one U+FFFD for each maximal ill-formed subsequence (an unpaired surrogate in
// UTF-16), everything else as the strict forms convert it.
std::u16string utf8_to_utf16_lenient(std::string_view utf8);
std::string utf16_to_utf8_lenient(std::u16string_view utf16);

// UTF-8 as it is when well formed; otherwise with one U+FFFD for each maximal ill-formed subsequence,
// exactly as the lenient UTF-16 forms count them. For texts from outside (a native layer, a file).
std::string utf8_lenient(std::string_view utf8);

// Well-formed UTF-8: what utf8_to_utf16 accepts.
bool is_valid_utf8(std::string_view utf8) noexcept;

// Bytes from outside as a reader is shown them (a log line, the console, the silent run's output, the details
// sheet, the clipboard): utf8_lenient, and each control character but the tab and the line breaks (LF, VT,
// FF, CR, NEL) as U+FFFD too: NUL, at which most text systems end a text, the other C0 controls, DEL and the
// other C1 controls, which a terminal acts on (an escape sequence clears its screen or sets its title) and a
// text system draws as a box or as nothing. So the text is never refused, never ends early, never acts on
// what shows it, and every place shows the same characters.
std::string utf8_shown(std::string_view bytes);
// Appends utf8_shown(bytes) to `out`, reading `bytes` once.
void append_utf8_shown(std::string& out, std::string_view bytes);
// The size in bytes of utf8_shown(bytes), made nothing of.
std::size_t utf8_shown_size(std::string_view bytes) noexcept;
// Whether utf8_shown(text) is `text`.
bool is_utf8_shown(std::string_view text) noexcept;
// Makes what `text` holds from `from` on as utf8_shown() makes it; leaves it as it is when it is already so.
void make_utf8_shown(std::string& text, std::size_t from = 0);

// The longest start of `text` of at most `most` bytes that does not end inside a well-formed UTF-8
// character: a cut of a text that falls between two characters. Backs up at most three bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t most) noexcept;

}  // namespace tavit::platform::text
