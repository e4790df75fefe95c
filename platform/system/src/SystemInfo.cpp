/*
 * Reports the machine name, system version and locale, each from its override when one is set and
 * otherwise read afresh from uname, the environment or ICU. Raw readings go through static helpers
 * that need no host state, while overrides are returned as given. Unusable input ends differently
 * for each: no machine name, the built-in version, or the tag "und".
 */
#include "tavit/system/SystemInfo.h"

#include <sys/utsname.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace tavit::platform::system {

SystemInfo::SystemInfo(SystemInfoOverrides overrides) : overrides_(std::move(overrides)) {}

std::optional<std::string> SystemInfo::machine_name() const {
    if (overrides_.machine_name) {
        return overrides_.machine_name;
    }
    utsname info{};
    if (::uname(&info) != 0) {
        return std::nullopt;
    }
    // Passes the whole array, not a C string; the helper trims the NULs that pad it.
    return machine_name_from_field(std::string_view(info.machine, sizeof info.machine));
}

OperatingSystemVersion SystemInfo::os_version() const {
    if (overrides_.os_version) {
        return *overrides_.os_version;
    }
    if (const char* named = std::getenv(kOperatingSystemVersionVariable)) {
        if (const std::optional<OperatingSystemVersion> version = parse_version(named)) {
            return *version;
        }
    }
    return kPlatformVersion;
}

std::string SystemInfo::locale_identifier() const {
    if (overrides_.locale_identifier) {
        return *overrides_.locale_identifier;
    }
    const char* name = icu::Locale::getDefault().getName();
    // The C/POSIX locale of a bare environment is no user's choice; report its language and region only
    // rather than the "-u-va-posix" variant.
    if (std::string_view(name) == "en_US_POSIX") {
        name = "en_US";
    }
    return bcp47_from_icu_name(name);
}

std::optional<std::string> SystemInfo::machine_name_from_field(std::string_view field) {
    for (unsigned char c : field) {
        if (c > 0x7f) {
            return std::nullopt;
        }
    }
    // Only the two ends are trimmed; a control character between other characters stays in the
    // name.
    auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    while (!field.empty() && is_control(static_cast<unsigned char>(field.front()))) {
        field.remove_prefix(1);
    }
    while (!field.empty() && is_control(static_cast<unsigned char>(field.back()))) {
        field.remove_suffix(1);
    }
    return std::string(field);
}

std::optional<OperatingSystemVersion> SystemInfo::parse_version(std::string_view text) {
    std::int64_t parts[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        // Checked before from_chars because that would accept a minus sign. Empty text and a
        // trailing dot ("14.") also end here, since no digit follows.
        if (p == end || *p < '0' || *p > '9') {
            return std::nullopt;
        }
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        // The first character is a digit, so this catches a number too large for 64 bits.
        if (ec != std::errc()) {
            return std::nullopt;
        }
        p = next;
        if (p == end) {
            // The text may end after any of the three numbers; those not read keep their zero, so
            // "14.2" gives {14, 2, 0}.
            return OperatingSystemVersion{parts[0], parts[1], parts[2]};
        }
        if (*p != '.') {
            return std::nullopt;
        }
        ++p;
    }
    return std::nullopt;
}

std::string SystemInfo::bcp47_from_icu_name(const char* icu_name) {
    char tag[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_toLanguageTag(icu_name, tag, sizeof tag, /*strict=*/false, &status);
    if (U_FAILURE(status) || length <= 0) {
        return "und";  // BCP 47's "undetermined"
    }
    // Built from the length because ICU leaves out the terminating NUL, with only a warning, when
    // the tag fills the buffer exactly.
    return std::string(tag, static_cast<std::size_t>(length));
}

}  // namespace tavit::platform::system
