/*
 * Splits camel-case names into words at their capitals and joins the words in lower case, with
 * hyphens or underscores. The text is first turned into a list of code points with byte offsets
 * and letter cases; word limits are found as indexes in that list and mapped back to bytes, so a
 * cut never falls inside a character. Lower-casing comes last, as the split depends on the
 * original capitals.
 */
#include "tavit/common/records/StringCase.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavit::common {

namespace {

enum class LetterCase { upper, lower, other };

struct CodePoint {
    std::size_t offset;  // byte offset in the text
    LetterCase letterCase;
};

// Ill-formed bytes make U8_NEXT give a negative character; they still get an entry, as `other`, so
// they stay part of the word around them.
std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        LetterCase letterCase = LetterCase::other;
        if (character >= 0) {
            const auto category = u_charType(character);
            if (category == U_UPPERCASE_LETTER || category == U_TITLECASE_LETTER)
                letterCase = LetterCase::upper;
            else if (category == U_LOWERCASE_LETTER)
                letterCase = LetterCase::lower;
        }
        result.push_back({static_cast<std::size_t>(start), letterCase});
    }
    return result;
}

bool hasUpperCaseLetter(std::string_view text) {
    const auto points = codePoints(text);
    return std::any_of(points.begin(), points.end(),
                       [](const CodePoint& point) { return point.letterCase == LetterCase::upper; });
}

// The root locale keeps the result independent of the machine's language: under Turkish rules "I"
// would not become "i".
std::string lowerCased(std::string_view word) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), word.size()));
    text.toLower(icu::Locale::getRoot());
    std::string result;
    text.toUTF8String(result);
    return result;
}

// With "-", "parseHTTPResponse" is cut at H (index 5) into "parse"; the next lower-case letter is
// the e at 10, so indexes 5 to 8 give "HTTP" and the R at 9 starts "Response":
// "parse-http-response".
std::string joinedLowerCaseWords(std::string_view text, std::string_view separator) {
    const auto points = codePoints(text);
    const std::size_t count = points.size();
    if (count == 0)
        return {};
    // The index one past the last character maps to the text's size, which lets the final word end
    // there.
    auto byteOffset = [&](std::size_t index) { return index < count ? points[index].offset : text.size(); };
    auto findFirst = [&](LetterCase letterCase, std::size_t from) {
        for (std::size_t index = from; index < count; ++index)
            if (points[index].letterCase == letterCase)
                return index;
        return count;
    };

    std::vector<std::string_view> words;
    auto addWord = [&](std::size_t first, std::size_t end) {
        words.push_back(text.substr(byteOffset(first), byteOffset(end) - byteOffset(first)));
    };

    // The first character never ends a word, whatever its case.
    std::size_t wordStart = 0;
    std::size_t searchFrom = 1;
    for (;;) {
        const std::size_t upper = findFirst(LetterCase::upper, searchFrom);
        if (upper == count)
            break;
        addWord(wordStart, upper);
        const std::size_t lower = findFirst(LetterCase::lower, upper + 1);
        // Capitals with no lower-case letter after them form the last word, as "URL" does in
        // "myURL".
        if (lower == count) {
            wordStart = upper;
            break;
        }
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            // A run of capitals is a word of its own; its last capital starts the next word.
            addWord(upper, lower - 1);
            wordStart = lower - 1;
        }
        searchFrom = lower + 1;
    }
    addWord(wordStart, count);

    std::string result;
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (index > 0)
            result += separator;
        result += lowerCased(words[index]);
    }
    return result;
}

}  // namespace

std::string camelCaseWords(std::string_view name) {
    return joinedLowerCaseWords(name, "-");
}

// Underscores at both ends are kept as they are: "__myKey_" has 2 leading and 1 trailing, "myKey"
// between them is converted, and the result is "__my_key_".
std::string snakeCaseKey(std::string_view key) {
    // Also keeps empty and all-underscore keys from the arithmetic below, which needs a character
    // other than '_' to be found.
    if (!hasUpperCaseLetter(key))
        return std::string(key);
    const std::size_t leading = std::min(key.find_first_not_of('_'), key.size());
    const std::size_t trailing = key.size() - 1 - key.find_last_not_of('_');
    const std::string_view words = key.substr(leading, key.size() - leading - trailing);
    return std::string(key.substr(0, leading)) + joinedLowerCaseWords(words, "_") +
           std::string(key.substr(key.size() - trailing));
}

// Tests the Unicode Uppercase property, not the letter category used for splitting, so the two can
// differ: the Roman numeral U+2160 counts here, a titlecase letter such as U+01C5 does not.
bool containsUppercaseCharacter(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character >= 0 && u_hasBinaryProperty(character, UCHAR_UPPERCASE))
            return true;
    }
    return false;
}

}  // namespace tavit::common
