/*
 * Edits and queries a text that carries one CharFormat per UTF-16 unit, so text and formats must
 * keep the same length. The methods that take a span first clip it with Resolve, which lets
 * callers keep spans across edits.
 */
#include "tavit/standins/powerpoint/TextBody.h"

#include <algorithm>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

TextSpan TextBody::Resolve(TextSpan span) const {
    if (span.whole)
        return TextSpan::Part(0, text.size());
    // Start is clipped first so that the subtraction cannot wrap. In a text of 5, start 3 with
    // length 10 becomes 3 and 2, and start 9 becomes an empty span at 5.
    const std::size_t start = std::min(span.start, text.size());
    return TextSpan::Part(start, std::min(span.length, text.size() - start));
}

void TextBody::Replace(TextSpan span, const std::u16string& replacement) {
    const TextSpan r = Resolve(span);
    // New text takes the format of the first replaced character, or of the character before an
    // insertion point, or else the defaults.
    CharFormat format = defaults;
    if (r.length > 0) {
        format = formats[r.start];
    } else if (r.start > 0) {
        format = formats[r.start - 1];
    }
    text.replace(r.start, r.length, replacement);
    const auto at = formats.begin() + static_cast<std::ptrdiff_t>(r.start);
    formats.erase(at, at + static_cast<std::ptrdiff_t>(r.length));
    // The position is taken from begin() again because erase invalidates the earlier iterator.
    formats.insert(formats.begin() + static_cast<std::ptrdiff_t>(r.start), replacement.size(), format);
}

// Widens the span to full paragraphs without the closing break: in "ab\rcd", start 4 with length 1
// gives start 3 with length 2.
TextSpan TextBody::Paragraphs(TextSpan span) const {
    const TextSpan r = Resolve(span);
    auto isBreak = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    std::size_t begin = r.start;
    while (begin > 0 && !isBreak(text[begin - 1]))
        --begin;
    std::size_t end = r.start + r.length;
    while (end < text.size() && !isBreak(text[end]))
        ++end;
    return TextSpan::Part(begin, end - begin);
}

const CharFormat& TextBody::FirstFormat(TextSpan span) const {
    const TextSpan r = Resolve(span);
    return r.length > 0 ? formats[r.start] : defaults;
}

std::string TextBody::Utf8() const {
    return ToU8(text);
}

std::u16string TextBody::ToU16Text(const std::string& utf8) {
    return ToU16(utf8);
}

}  // namespace tavit::standins::powerpoint
