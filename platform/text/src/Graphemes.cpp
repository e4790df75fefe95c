/*
 * Counts and cuts text by grapheme clusters, so that "e" followed by a combining accent is one
 * character. ICU finds the boundaries in UTF-16, so both functions first convert the UTF-8
 * leniently, and ill-formed bytes take part as U+FFFD. Each call creates its own break iterator.
 */
#include "tavit/text/Graphemes.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "tavit/text/Codec.h"

namespace tavit::platform::text {

namespace {

std::unique_ptr<icu::BreakIterator> character_boundaries() {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: cluster boundaries do not depend on the user's language.
    std::unique_ptr<icu::BreakIterator> boundaries(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !boundaries)
        throw std::runtime_error(std::string("Unable to create a character break iterator: ") +
                                 u_errorName(status));
    return boundaries;
}

}  // namespace

std::size_t count_graphemes(std::string_view utf8) {
    if (utf8.empty())
        return 0;
    const std::u16string utf16 = utf8_to_utf16_lenient(utf8);
    const std::unique_ptr<icu::BreakIterator> boundaries = character_boundaries();
    // Read-only alias of the converted text; it outlives the iterator's use of it.
    const icu::UnicodeString text(false, utf16.data(), static_cast<int32_t>(utf16.size()));
    boundaries->setText(text);
    std::size_t count = 0;
    // Iteration starts at offset 0, which next() does not report, so each boundary returned closes
    // one cluster.
    for (int32_t at = boundaries->next(); at != icu::BreakIterator::DONE; at = boundaries->next())
        ++count;
    return count;
}

std::string first_graphemes(std::string_view utf8, std::size_t count) {
    const std::u16string utf16 = utf8_to_utf16_lenient(utf8);
    if (utf16.empty() || count == 0)
        return {};
    const std::unique_ptr<icu::BreakIterator> boundaries = character_boundaries();
    // Aliases utf16 without copying, so that string must stay alive and unchanged while the
    // iterator runs.
    const icu::UnicodeString text(false, utf16.data(), static_cast<int32_t>(utf16.size()));
    boundaries->setText(text);
    // Offset in UTF-16 units of the last boundary reached; when the text has fewer clusters than
    // asked for, it ends at the text's length and everything is returned.
    int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = boundaries->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    return utf16_to_utf8_lenient(std::u16string_view(utf16).substr(0, static_cast<std::size_t>(end)));
}

}  // namespace tavit::platform::text
