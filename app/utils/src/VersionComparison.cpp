/*
 * Orders two version strings by walking them side by side, comparing runs of digits as numbers and
 * other characters one by one. The first difference decides; if there is none, the string with
 * text left over is the greater.
 */
#include "tavit/app/utils/VersionComparison.h"

namespace tavit::app::utils {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares two digit runs by value, whatever their length: leading zeros are dropped, then the longer run
// is the larger number, and runs of equal length compare digit by digit.
int compareDigitRuns(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view run) {
        const auto first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : run.substr(first);
    };
    // "007" and "10" become "7" and "10", and the shorter is smaller. Runs of zeros become empty,
    // so "0" equals "000". Nothing is converted to an integer, so long runs cannot overflow.
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Empty when there is no digit at this position; compareVersions calls it only on a digit, so its
// loop always advances.
std::string_view digitRun(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return text.substr(at, end - at);
}

}  // namespace

ComparisonResult compareVersions(std::string_view lhs, std::string_view rhs) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        int order = 0;
        // The indexes move separately because equal numbers can differ in length: "1.02" and "1.2"
        // compare as the same.
        if (isDigit(lhs[i]) && isDigit(rhs[j])) {
            const std::string_view a = digitRun(lhs, i);
            const std::string_view b = digitRun(rhs, j);
            order = compareDigitRuns(a, b);
            i += a.size();
            j += b.size();
        } else {
            // Compared as unsigned bytes, so that bytes above 127 sort after ASCII even where char
            // is signed.
            const auto a = static_cast<unsigned char>(lhs[i++]);
            const auto b = static_cast<unsigned char>(rhs[j++]);
            order = a < b ? -1 : (a > b ? 1 : 0);
        }
        if (order != 0) {
            return order < 0 ? ComparisonResult::ascending : ComparisonResult::descending;
        }
    }
    // "1.2.0" against "1.2" ends here with ".0" left, so it counts as the newer version.
    if (i < lhs.size()) {
        return ComparisonResult::descending;
    }
    if (j < rhs.size()) {
        return ComparisonResult::ascending;
    }
    return ComparisonResult::same;
}

}  // namespace tavit::app::utils
