// What the code needs to know about the machine: its hardware name, the operating system's version and
// the user's locale. Each value can be fixed at construction (tests).
//
// The operating-system version has one meaning for every reader: the update feeds' minimum and maximum
// system versions, the user agents, telemetry, start-up logging and the permission gates all compare or
// report the version of the desktop platform in the numbering those feeds, services and rules are written
// in. This platform has no such number of its own (its kernel and distribution count differently), so the
// version is kPlatformVersion, the platform level this build provides, unless the environment variable
// TAVIT_OS_VERSION names another ("15", "14.2", "26.1.0"), so that the demo and tests act as a given host
// version. A malformed value is not used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::system {

struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    bool operator==(const OperatingSystemVersion&) const = default;

    // "14.2.1": major, minor and patch in decimal, joined by ".".
    std::string version_string() const {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

// The platform level this build provides, reported when the environment names none.
inline constexpr OperatingSystemVersion kPlatformVersion{14, 0, 0};
inline constexpr const char* kOperatingSystemVersionVariable = "TAVIT_OS_VERSION";

struct SystemInfoOverrides {
    std::optional<std::string> machine_name;
    std::optional<OperatingSystemVersion> os_version;
    std::optional<std::string> locale_identifier;
};

class SystemInfo {
  public:
    explicit SystemInfo(SystemInfoOverrides overrides = SystemInfoOverrides{});

    // The hardware name uname reports ("x86_64", "arm64"); nullopt when it cannot be read or is not ASCII.
    std::optional<std::string> machine_name() const;
    // Without an override: TAVIT_OS_VERSION when it is well formed, else kPlatformVersion.
    OperatingSystemVersion os_version() const;
    // The user's current locale as a BCP 47 tag ("en-US"), from ICU's default locale.
    std::string locale_identifier() const;

    // Exposed for tests: decode uname's whole fixed-size machine field; trims control characters
    // (the trailing NULs) from both ends, nullopt when a byte is not ASCII.
    static std::optional<std::string> machine_name_from_field(std::string_view field);
    // Exposed for tests: "14.2.1" -> {14, 2, 1}, "15" -> {15, 0, 0}: one to three whole decimal numbers
    // joined by "."; nullopt for anything else.
    static std::optional<OperatingSystemVersion> parse_version(std::string_view text);
    // Exposed for tests: an ICU locale name ("en_US", "zh_Hant_TW") as a BCP 47 tag.
    static std::string bcp47_from_icu_name(const char* icu_name);

  private:
    SystemInfoOverrides overrides_;
};

}  // namespace tavit::platform::system
