#include "OAuth2WordShapes.h"

#include <cctype>
#include <cstddef>

namespace tavit::addin::oauth2 {

namespace {

// Letters and digits of a mixed-case token, at the fewest ("mF_9.B5f-4.1JqM" has 11).
constexpr std::size_t kShortestMixedCaseToken = 10;
// Letters and digits of a token of one case, at the fewest (a 64-bit value in hexadecimal).
constexpr std::size_t kShortestSingleCaseToken = 16;
// Changes between a letter and a digit that a token of one case has at the fewest: hexadecimal has about
// one in two places, an error's code at most three in all.
constexpr int kSingleCaseTokenChanges = 5;
// Places that no name has, that a mixed-case token has at the fewest.
constexpr int kMixedCaseTokenOddities = 2;

enum class Kind { small, capital, digit, other };

Kind kindOf(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::islower(byte) != 0) {
        return Kind::small;
    }
    if (std::isupper(byte) != 0) {
        return Kind::capital;
    }
    return std::isdigit(byte) != 0 ? Kind::digit : Kind::other;
}

bool isVowel(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u':
        case 'y':
            return true;
        default:
            return false;
    }
}

// The places of a mixed-case word where its classes change as no name's do. The word is read in runs of
// one class; letters and digits joined by punctuation are read as separate parts.
int oddities(std::string_view word) {
    int odd = 0;
    std::size_t start = 0;
    // The run before this one, when it is of the same part.
    Kind previous = Kind::other;
    while (start < word.size()) {
        const Kind kind = kindOf(word[start]);
        std::size_t end = start + 1;
        while (end < word.size() && kindOf(word[end]) == kind) {
            ++end;
        }
        const Kind next = end < word.size() ? kindOf(word[end]) : Kind::other;
        if (kind == Kind::small) {
            // One small letter after a capital or a digit of the same part ("QWzX", "a0Af"), where a name's
            // words have two small letters at the least; a syllable of three letters or more without a vowel
            // ("Xkrt").
            if (end - start == 1 && previous != Kind::other) {
                ++odd;
            }
            const std::size_t syllable = previous == Kind::capital ? start - 1 : start;
            bool vowel = false;
            for (std::size_t i = syllable; i < end; ++i) {
                vowel = vowel || isVowel(word[i]);
            }
            if (end - syllable >= 3 && !vowel) {
                ++odd;
            }
        } else if (kind == Kind::digit && next == Kind::small) {
            // Digits inside a word ("Zm9vY"); a name's number ends its word ("OAuth2Error", "Http2").
            ++odd;
        }
        previous = kind;
        start = end;
    }
    return odd;
}

}  // namespace

bool isProseWord(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const Kind kind = kindOf(word[i]);
        const bool joiner = (word[i] == '-' || word[i] == '\'') && i > 0 && i + 1 < word.size();
        if (kind == Kind::digit || (kind == Kind::capital && i > 0) || (kind == Kind::other && !joiner)) {
            return false;
        }
    }
    return true;
}

bool isHostOrAddress(std::string_view word) {
    if (word.empty() || word.front() == '/' || word.find("://") != std::string_view::npos) {
        return !word.empty();
    }
    return word.find('.') != std::string_view::npos &&
           word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string_view::npos;
}

bool looksIssued(std::string_view word) {
    if (isHostOrAddress(word)) {
        return false;
    }
    std::size_t alphanumerics = 0;
    bool small = false;
    bool capital = false;
    int changes = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const Kind kind = kindOf(word[i]);
        alphanumerics += kind == Kind::other ? 0 : 1;
        small = small || kind == Kind::small;
        capital = capital || kind == Kind::capital;
        if (i > 0 && kind != Kind::other && kindOf(word[i - 1]) != Kind::other &&
            (kind == Kind::digit) != (kindOf(word[i - 1]) == Kind::digit)) {
            ++changes;
        }
    }
    if (small && capital) {
        return alphanumerics >= kShortestMixedCaseToken && oddities(word) >= kMixedCaseTokenOddities;
    }
    return (small || capital) && alphanumerics >= kShortestSingleCaseToken &&
           changes >= kSingleCaseTokenChanges;
}

}  // namespace tavit::addin::oauth2
