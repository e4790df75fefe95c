/*
 * Turns UTF-8 text into trimmed, lower-cased, filtered or split strings, and into numbers and
 * dates. The Unicode rules share one path: the input becomes UTF-16, is walked one code point at a
 * time, and the chosen unit ranges are converted back to UTF-8. Trimming and date parsing first
 * try a cheap route over the raw bytes, whose empty optional means "not decided here" and sends
 * the caller on to the slower ICU-based one. The one state kept between calls is a date formatter
 * for each thread.
 */
#include "TextRules.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <limits>
#include <memory>

#include "tavit/text/Codec.h"

namespace tavit::common::appcast {

namespace text = platform::text;

namespace {

// Tab to carriage return and U+0085 are control characters in Unicode, outside the three separator
// categories, so they are tested by value.
bool isWhitespaceOrNewline(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) || (c >= 0x09 && c <= 0x0D) ||
           c == 0x85;
}

// Calls visit with each code point and its half-open range [start, next) of UTF-16 units. A
// surrogate pair is one visit with a range of two units, so callers that copy by range cannot
// split it.
template <typename Visit>
void forEachScalar(const std::u16string& units, Visit visit) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(units.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U16_NEXT(units.data(), i, length, c);
        visit(c, start, i);
    }
}

std::string utf8(const icu::UnicodeString& s) {
    return text::utf16_to_utf8_lenient(
        std::u16string_view(s.getBuffer(), static_cast<std::size_t>(s.length())));
}

// UnicodeString copies the units it is given, so the local buffer may go away on return.
icu::UnicodeString unicode(std::string_view s) {
    const std::u16string units = text::utf8_to_utf16_lenient(s);
    return icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
}

}  // namespace

// The result is a view into the input, so it must not outlive the input's bytes. An empty view
// means the text was nothing but white space; nullopt means this shortcut cannot tell, for
// instance when an outermost character is not ASCII and might itself be white space, such as
// U+00A0.
std::optional<std::string_view> trimmedInPlace(std::string_view input) {
    // Most texts are well-formed and start and end in ASCII: their trimmed form is the bytes between the
    // outermost characters that are not ASCII white space, exactly what the scalar walk gives.
    constexpr auto isAsciiSpace = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    std::size_t first = 0;
    while (first < input.size() && isAsciiSpace(input[first])) {
        ++first;
    }
    std::size_t last = input.size();
    while (last > first && isAsciiSpace(input[last - 1])) {
        --last;
    }
    // Nothing is left after trimming, yet the optional must be engaged, or the caller would walk
    // the text again for the same answer.
    if (first == last && text::is_valid_utf8(input)) {
        return std::string_view();
    }
    if (first < last && static_cast<unsigned char>(input[first]) < 0x80 &&
        static_cast<unsigned char>(input[last - 1]) < 0x80 && text::is_valid_utf8(input)) {
        return input.substr(first, last - first);
    }
    return std::nullopt;
}

std::string trimWhitespaceAndNewlines(std::string_view input) {
    if (const auto trimmed = trimmedInPlace(input)) {
        return std::string(*trimmed);
    }
    const std::u16string units = text::utf8_to_utf16_lenient(input);
    // Starting with begin at the end and end at zero makes text without any visible character come
    // out as begin >= end. For U+00A0, "a b", U+00A0 the walk gives begin 1 and end 4: the inner
    // space stays.
    std::size_t begin = units.size();
    std::size_t end = 0;
    forEachScalar(units, [&](UChar32 c, std::int32_t start, std::int32_t next) {
        if (!isWhitespaceOrNewline(c)) {
            begin = std::min(begin, static_cast<std::size_t>(start));
            end = static_cast<std::size_t>(next);
        }
    });
    if (begin >= end) {
        return {};
    }
    return text::utf16_to_utf8_lenient(std::u16string_view(units).substr(begin, end - begin));
}

std::string lowercase(std::string_view input) {
    icu::UnicodeString s = unicode(input);
    // The root locale keeps the result the same on every machine; under Turkish rules "I" would
    // become a dotless i.
    s.toLower(icu::Locale::getRoot());
    return utf8(s);
}

// Letters, marks and numbers of any script pass. Marks are needed for accents written as separate
// combining characters.
bool isAllowedChannelCharacter(char32_t scalar) {
    const auto c = static_cast<UChar32>(scalar);
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) || c == '_' || c == '.' || c == '-';
}

// An empty name is allowed, since no character is there to refuse it.
bool isAllowedChannelName(std::string_view input) {
    bool allowed = true;
    forEachScalar(text::utf8_to_utf16_lenient(input), [&](UChar32 c, std::int32_t, std::int32_t) {
        allowed = allowed && isAllowedChannelCharacter(static_cast<char32_t>(c));
    });
    return allowed;
}

std::string sanitizeChannel(std::string_view input) {
    const std::u16string units = text::utf8_to_utf16_lenient(input);
    std::u16string out;
    forEachScalar(units, [&](UChar32 c, std::int32_t start, std::int32_t next) {
        if (isAllowedChannelCharacter(static_cast<char32_t>(c))) {
            out.append(units, static_cast<std::size_t>(start), static_cast<std::size_t>(next - start));
        } else {
            // One refused code point gives two underscores, even when it takes two units.
            // Different inputs can meet in one result: "a b" and "a/b" both become "a__b".
            out += u"__";
        }
    });
    return text::utf16_to_utf8_lenient(out);
}

// Splits on space separators, tabs and commas and lower-cases each piece, so "arm64, ARM64"
// inserts "arm64" twice. Line breaks are not separators here and stay inside a piece.
StringSet splitHardwareRequirements(std::string_view input) {
    const std::u16string units = text::utf8_to_utf16_lenient(input);
    StringSet pieces;
    std::u16string piece;
    auto flush = [&] {
        // Neighbouring separators, as in ", ", leave an empty piece between them, which is
        // dropped.
        if (!piece.empty()) {
            pieces.insert(lowercase(text::utf16_to_utf8_lenient(piece)));
            piece.clear();
        }
    };
    forEachScalar(units, [&](UChar32 c, std::int32_t start, std::int32_t next) {
        if ((U_GET_GC_MASK(c) & U_GC_ZS_MASK) || c == '\t' || c == ',') {
            flush();
        } else {
            piece.append(units, static_cast<std::size_t>(start), static_cast<std::size_t>(next - start));
        }
    });
    // The last piece has no separator after it, so it is still waiting when the walk ends.
    flush();
    return pieces;
}

// Keeps everything before the first letter or mark and at most ten UTF-16 units from it on:
// "1.2.3beta20240101" has its letter at 5, so 15 units remain, "1.2.3beta202401". Text without a
// letter or mark is returned unchanged, whatever its length.
std::string shortenDistrustedVersion(std::string_view input) {
    const std::u16string units = text::utf8_to_utf16_lenient(input);
    std::optional<std::size_t> letter;
    forEachScalar(units, [&](UChar32 c, std::int32_t start, std::int32_t) {
        if (!letter && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK))) {
            letter = static_cast<std::size_t>(start);
        }
    });
    if (!letter) {
        return std::string(input);
    }
    std::size_t keep = std::min(units.size(), *letter + 10);
    // A cut between the halves of a surrogate pair would leave a text that is not Unicode: keep neither.
    if (keep < units.size() && U16_IS_TRAIL(units[keep]) && keep > 0 && U16_IS_LEAD(units[keep - 1])) {
        --keep;
    }
    return text::utf16_to_utf8_lenient(std::u16string_view(units).substr(0, keep));
}

// Reads leading white space, one optional sign and then digits up to the first other character:
// "-12abc" gives -12, and text without digits gives 0. Values out of range stop at the nearest
// limit.
std::int64_t lenientInt64(std::string_view input) {
    std::size_t i = 0;
    while (i < input.size() && (input[i] == ' ' || (input[i] >= '\t' && input[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < input.size() && (input[i] == '+' || input[i] == '-')) {
        negative = input[i] == '-';
        ++i;
    }
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;  // kept negative while reading a negative number, so kMin is reachable
    for (; i < input.size() && input[i] >= '0' && input[i] <= '9'; ++i) {
        const int digit = input[i] - '0';
        if (negative) {
            // The test comes before the multiplication because signed overflow is undefined. With
            // -922337203685477580 read so far, a digit 8 still fits and gives exactly kMin, while
            // a 9 returns kMin early.
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that the leap day falls at the end of a year and does not
    // shift the months after it. January 1970 thus belongs to year 1969.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are lowered first to round down to their
    // 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Gives the day within the March-based year. For 1970-01-01 it is 306, the day of the era is
    // 135080, and 4 * 146097 + 135080 - 719468 is 0.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Does no bounds check: the caller must know that at + count lies within the text. On failure
// value holds only the digits read so far.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

template <std::size_t N>
int indexOf(std::string_view name, const std::string_view (&names)[N]) {
    for (int i = 0; i < static_cast<int>(N); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return -1;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseRfc822Date(std::string_view text) {
    // "Mon, 01 Jan 2024 00:00:00 +0000": 31 characters, every field at its place.
    static constexpr std::string_view kWeekdays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length test must stay first, as it makes the fixed positions read here and below valid.
    if (text.size() != 31 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text[25] != ' ' ||
        (text[26] != '+' && text[26] != '-')) {
        return std::nullopt;
    }
    const int weekday = indexOf(text.substr(0, 3), kWeekdays);
    const int month = indexOf(text.substr(8, 3), kMonths);
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    if (weekday < 0 || month < 0 || !digitsAt(text, 5, 2, day) || !digitsAt(text, 12, 4, year) ||
        !digitsAt(text, 17, 2, hour) || !digitsAt(text, 20, 2, minute) || !digitsAt(text, 23, 2, second) ||
        !digitsAt(text, 27, 2, offsetHours) || !digitsAt(text, 29, 2, offsetMinutes)) {
        return std::nullopt;
    }
    static constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Out of this form's plain cases (earlier calendars, leap seconds, out-of-range fields): not decided
    // here.
    if (year < 1900 || day < 1 || day > kMonthDays[month] || (month == 1 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59 || offsetHours > 23 || offsetMinutes > 59) {
        return std::nullopt;
    }
    // The weekday is checked against the date as written, before the offset moves it. 2024-01-01
    // is day 19723, and 19723 % 7 is 4, the index of "Mon".
    const std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
    // 1970-01-01 was a Thursday, the first of the list.
    if (((days % 7) + 7) % 7 != weekday) {
        return std::nullopt;
    }
    // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 01:00 +0200
    // is 23:00 UTC on the day before.
    const std::int64_t offset = (text[26] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    // A date the clock cannot hold (after about 2262) is not one the feed can mean.
    constexpr std::int64_t kLatest =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
    // Checked in seconds, before the conversion to the clock's finer unit could overflow. Years
    // before 1900 are already gone, so only the upper end needs a test.
    if (seconds >= kLatest) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

std::optional<std::chrono::system_clock::time_point> parseFeedDate(std::string_view input) {
    // Feeds write the one form of RFC 822 dates nearly always: it is read directly, and ICU's parser
    // decides everything else.
    if (auto date = parseRfc822Date(input)) {
        return date;
    }
    return parseFeedDateWithIcu(input);
}

std::optional<std::chrono::system_clock::time_point> parseFeedDateWithIcu(std::string_view input) {
    // Building a formatter costs more than parsing with it, and a feed holds thousands of dates: each
    // thread keeps its own, so nothing is shared between threads and every parse starts from the same
    // settings.
    thread_local const std::unique_ptr<icu::SimpleDateFormat> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"E, dd MMM yyyy HH:mm:ss Z"),
                                                            icu::Locale("en_US"), status);
        // The initializer runs once per thread, so a failure here is remembered, and later calls
        // on that thread return nullopt without another try.
        if (U_FAILURE(status)) {
            return std::unique_ptr<icu::SimpleDateFormat>();
        }
        // Strict parsing makes fields out of range fail instead of rolling over into the next
        // month or day.
        made->setLenient(false);
        // The formatter takes ownership of the zone, so it is not deleted here.
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
        return made;
    }();
    if (!format) {
        return std::nullopt;
    }
    const icu::UnicodeString s = unicode(input);
    icu::ParsePosition position(0);
    const UDate date = format->parse(s, position);
    // Parsing can succeed on a leading part of the text; requiring the position to reach the end
    // refuses anything left over.
    if (position.getErrorIndex() >= 0 || position.getIndex() != s.length()) {
        return std::nullopt;
    }
    // A date the clock cannot hold (beyond about 1677–2262) is not one the feed can mean.
    const std::chrono::duration<double, std::milli> since1970(date);
    using Limits = std::numeric_limits<std::chrono::system_clock::rep>;
    const double limit =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::duration(Limits::max())).count();
    // Written as a negated "less than" so that NaN is refused too. The cast below needs a value
    // within the clock's range.
    if (!(std::abs(since1970.count()) < limit)) {
        return std::nullopt;
    }
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

std::string deletingPathExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, and a dot that opens the last component
    // is part of its name: "a.b/c" and ".profile" stay whole, while "x/app.tar.gz" loses only
    // ".gz".
    if (dot == std::string_view::npos || dot <= component) {
        return std::string(path);
    }
    return std::string(path.substr(0, dot));
}

}  // namespace tavit::common::appcast
