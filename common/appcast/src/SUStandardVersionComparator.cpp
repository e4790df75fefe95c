#include "tavit/common/appcast/SUStandardVersionComparator.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tavit/text/Codec.h"

namespace tavit::common::appcast {

namespace {

enum class CharacterClass { string, period, dash, number, whitespace, punctuation };

CharacterClass classify(char16_t unit) {
    if (unit == u'.') {
        return CharacterClass::period;
    }
    if (unit == u'-') {
        return CharacterClass::dash;
    }
    const auto mask = U_GET_GC_MASK(unit);
    if (mask & U_GC_ND_MASK) {
        return CharacterClass::number;
    }
    if ((mask & (U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) || (unit >= 0x09 && unit <= 0x0D) ||
        unit == 0x85) {
        return CharacterClass::whitespace;
    }
    if (mask & U_GC_P_MASK) {
        return CharacterClass::punctuation;
    }
    return CharacterClass::string;
}

bool is_separator(CharacterClass c) {
    return c == CharacterClass::period || c == CharacterClass::punctuation || c == CharacterClass::whitespace;
}

struct Part {
    std::u16string text;
    CharacterClass kind;
};

std::vector<Part> split(const std::u16string& version) {
    std::vector<Part> parts;
    if (version.empty()) {
        return parts;
    }
    Part current{version.substr(0, 1), classify(version[0])};
    CharacterClass previous = current.kind;
    for (std::size_t i = 1; i < version.size(); ++i) {
        const CharacterClass kind = classify(version[i]);
        if (kind == CharacterClass::dash) {
            break;
        }
        if (kind != previous || is_separator(previous) || previous == CharacterClass::dash) {
            parts.push_back(std::move(current));
            current = Part{std::u16string(1, version[i]), kind};
        } else {
            current.text += version[i];
        }
        previous = kind;
    }
    parts.push_back(std::move(current));
    return parts;
}

std::size_t numeric_prefix(const std::vector<Part>& parts) {
    std::size_t n = 0;
    while (n < parts.size() &&
           (parts[n].kind == CharacterClass::number || parts[n].kind == CharacterClass::period)) {
        ++n;
    }
    return n;
}

// Pads `shorter` up to the numeric prefix of `longer`, so that 1.0 meets 1.0.0 and 1.0b1 meets 1.0.1 as
// 1.0.0b1.
void pad(std::vector<Part>& shorter, std::size_t from, const std::vector<Part>& longer, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (longer[i].kind == CharacterClass::period) {
            shorter.insert(shorter.begin() + static_cast<std::ptrdiff_t>(i),
                           Part{u".", CharacterClass::period});
        } else if (longer[i].kind == CharacterClass::number) {
            shorter.insert(shorter.begin() + static_cast<std::ptrdiff_t>(i),
                           Part{u"0", CharacterClass::number});
        }
    }
}

// Decimal digits of any script, by their digit values; a value beyond 64 bits stays at the largest.
std::int64_t number_value(const std::u16string& digits) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char16_t unit : digits) {
        const std::int32_t digit = u_charDigitValue(unit);
        if (digit < 0) {
            break;
        }
        if (value > (kMax - digit) / 10) {
            return kMax;
        }
        value = value * 10 + digit;
    }
    return value;
}

ComparisonResult order(bool a_is_newer) {
    return a_is_newer ? ComparisonResult::orderedDescending : ComparisonResult::orderedAscending;
}

}  // namespace

const SUStandardVersionComparator& SUStandardVersionComparator::defaultComparator() {
    static const SUStandardVersionComparator instance;
    return instance;
}

ComparisonResult SUStandardVersionComparator::compareVersion(std::string_view version,
                                                             std::string_view toVersion) const {
    auto a = split(platform::text::utf8_to_utf16_lenient(version));
    auto b = split(platform::text::utf8_to_utf16_lenient(toVersion));
    const std::size_t prefix_a = numeric_prefix(a);
    const std::size_t prefix_b = numeric_prefix(b);
    if (prefix_b < prefix_a) {
        pad(b, prefix_b, a, prefix_a);
    } else if (prefix_a < prefix_b) {
        pad(a, prefix_a, b, prefix_b);
    }

    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const CharacterClass ca = a[i].kind;
        const CharacterClass cb = b[i].kind;
        const bool agree = ca == cb || (is_separator(ca) && is_separator(cb));
        if (!agree) {
            if (ca == CharacterClass::string) {
                return ComparisonResult::orderedAscending;
            }
            if (cb == CharacterClass::string) {
                return ComparisonResult::orderedDescending;
            }
            return order(ca == CharacterClass::number);
        }
        if (ca == CharacterClass::string && cb == CharacterClass::string) {
            const int c = a[i].text.compare(b[i].text);
            if (c != 0) {
                return order(c > 0);
            }
        } else if (ca == CharacterClass::number && cb == CharacterClass::number) {
            const std::int64_t va = number_value(a[i].text);
            const std::int64_t vb = number_value(b[i].text);
            if (va != vb) {
                return order(va > vb);
            }
        }
    }
    if (a.size() == b.size()) {
        return ComparisonResult::orderedSame;
    }
    const bool a_longer = a.size() > b.size();
    const Part& extra = a_longer ? a[n] : b[n];
    const bool longer_is_newer = extra.kind != CharacterClass::string;
    return order(a_longer == longer_is_newer);
}

}  // namespace tavit::common::appcast
