#include "tavit/common/appcast/SUStandardVersionComparator.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "tavit/text/Codec.h"

namespace tavit::common::appcast {

namespace {

enum class CharacterClass : std::uint8_t { string, period, dash, number, whitespace, punctuation };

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

// ASCII text is its own UTF-16, one code unit per byte: the classes of its 128 units, looked up once.
const std::array<CharacterClass, 128> kAsciiClasses = [] {
    std::array<CharacterClass, 128> classes{};
    for (char16_t c = 0; c < 128; ++c) {
        classes[c] = classify(c);
    }
    return classes;
}();

CharacterClass classify(char unit) {
    return kAsciiClasses[static_cast<unsigned char>(unit) & 0x7F];
}

bool is_separator(CharacterClass c) {
    return c == CharacterClass::period || c == CharacterClass::punctuation || c == CharacterClass::whitespace;
}

// Decimal digits of any script, by their digit values; a value beyond 64 bits stays at the largest.
template <typename Unit>
std::int64_t number_value(std::basic_string_view<Unit> digits) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const Unit unit : digits) {
        // In ASCII only 0 to 9 are decimal digits.
        const std::int32_t digit = std::is_same_v<Unit, char> ? static_cast<std::int32_t>(unit - '0')
                                                              : u_charDigitValue(static_cast<char16_t>(unit));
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

// One part of a version: a run of digits, a run of other characters, or a single separator (or a leading
// dash). A part that padding puts in has no text: a number of value 0 or a period.
template <typename Unit>
struct Part {
    std::basic_string_view<Unit> text;
    CharacterClass kind;
};

// Cuts a version into its parts one at a time, without copying: a dash after the first unit ends it.
template <typename Unit>
class Parts {
  public:
    explicit Parts(std::basic_string_view<Unit> version) : version_(version) {}

    bool next(Part<Unit>& part) {
        if (at_ >= version_.size() || ended_) {
            return false;
        }
        const std::size_t start = at_;
        const CharacterClass kind = classify(version_[at_]);
        ++at_;
        const bool single = is_separator(kind) || kind == CharacterClass::dash;
        while (at_ < version_.size()) {
            const CharacterClass following = classify(version_[at_]);
            if (following == CharacterClass::dash) {
                ended_ = true;
                break;
            }
            if (single || following != kind) {
                break;
            }
            ++at_;
        }
        part = {version_.substr(start, at_ - start), kind};
        return true;
    }

  private:
    std::basic_string_view<Unit> version_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

// The number of leading parts that are numbers or periods.
template <typename Unit>
std::size_t numeric_prefix(std::basic_string_view<Unit> version) {
    Parts<Unit> parts(version);
    Part<Unit> part;
    std::size_t n = 0;
    while (parts.next(part) && (part.kind == CharacterClass::number || part.kind == CharacterClass::period)) {
        ++n;
    }
    return n;
}

// A version's parts after padding: `count` parts inserted from index `from`, each of the class of the
// other version's part at the same index, so that 1.0 meets 1.0.0 and 1.0b1 meets 1.0.1 as 1.0.0b1.
template <typename Unit>
class PaddedParts {
  public:
    PaddedParts(std::basic_string_view<Unit> version, std::size_t from, std::size_t count)
        : parts_(version), from_(from), count_(count) {}

    // `other` is the other version's part at the same index, when it has one.
    bool next(Part<Unit>& part, const Part<Unit>* other) {
        const std::size_t index = index_++;
        if (other != nullptr && index >= from_ && index < from_ + count_) {
            part = {{}, other->kind};
            return true;
        }
        return parts_.next(part);
    }

  private:
    Parts<Unit> parts_;
    std::size_t from_;
    std::size_t count_;
    std::size_t index_ = 0;
};

ComparisonResult order(bool a_is_newer) {
    return a_is_newer ? ComparisonResult::orderedDescending : ComparisonResult::orderedAscending;
}

template <typename Unit>
ComparisonResult compare(std::basic_string_view<Unit> version, std::basic_string_view<Unit> toVersion) {
    const std::size_t prefix_a = numeric_prefix(version);
    const std::size_t prefix_b = numeric_prefix(toVersion);
    // Only the side with the shorter numeric prefix is padded, and only inside the other's prefix, whose
    // parts all exist: the longer side leads the way through the padding.
    PaddedParts<Unit> a(version, prefix_a, prefix_a < prefix_b ? prefix_b - prefix_a : 0);
    PaddedParts<Unit> b(toVersion, prefix_b, prefix_b < prefix_a ? prefix_a - prefix_b : 0);
    const bool a_padded = prefix_a < prefix_b;
    Part<Unit> pa{};
    Part<Unit> pb{};
    for (;;) {
        bool has_a = false;
        bool has_b = false;
        if (a_padded) {
            has_b = b.next(pb, nullptr);
            has_a = a.next(pa, has_b ? &pb : nullptr);
        } else {
            has_a = a.next(pa, nullptr);
            has_b = b.next(pb, has_a ? &pa : nullptr);
        }
        if (!has_a || !has_b) {
            if (!has_a && !has_b) {
                return ComparisonResult::orderedSame;
            }
            // The first extra part of the longer list decides: a string makes that version older.
            const CharacterClass extra = has_a ? pa.kind : pb.kind;
            return order(has_a == (extra != CharacterClass::string));
        }
        const CharacterClass ca = pa.kind;
        const CharacterClass cb = pb.kind;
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
            const int c = pa.text.compare(pb.text);
            if (c != 0) {
                return order(c > 0);
            }
        } else if (ca == CharacterClass::number && cb == CharacterClass::number) {
            const std::int64_t va = number_value(pa.text);
            const std::int64_t vb = number_value(pb.text);
            if (va != vb) {
                return order(va > vb);
            }
        }
    }
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

const SUStandardVersionComparator& SUStandardVersionComparator::defaultComparator() {
    static const SUStandardVersionComparator instance;
    return instance;
}

ComparisonResult SUStandardVersionComparator::compareVersion(std::string_view version,
                                                             std::string_view toVersion) const {
    // ASCII, as nearly every version is, is compared in place; anything else as UTF-16.
    if (is_ascii(version) && is_ascii(toVersion)) {
        return compare(version, toVersion);
    }
    const std::u16string a = platform::text::utf8_to_utf16_lenient(version);
    const std::u16string b = platform::text::utf8_to_utf16_lenient(toVersion);
    return compare(std::u16string_view(a), std::u16string_view(b));
}

}  // namespace tavit::common::appcast
