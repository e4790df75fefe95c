// What the code needs to know about the machine: its hardware name, the operating system's version and
// the user's locale. Each value can be fixed at construction (tests, and the OS version, which on this
// platform stands in for the desktop system's version numbers).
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
    // Without an override: the leading numbers of the kernel release ("6.1.0-13-amd64" gives 6.1.0).
    OperatingSystemVersion os_version() const;
    // The user's current locale as a BCP 47 tag ("en-US"), from ICU's default locale.
    std::string locale_identifier() const;

    // Exposed for tests: decode uname's whole fixed-size machine field; trims control characters
    // (the trailing NULs) from both ends, nullopt when a byte is not ASCII.
    static std::optional<std::string> machine_name_from_field(std::string_view field);
    // Exposed for tests: "6.1.0-13-amd64" -> {6, 1, 0}; missing numbers are 0.
    static OperatingSystemVersion version_from_release(std::string_view release);
    // Exposed for tests: an ICU locale name ("en_US", "zh_Hant_TW") as a BCP 47 tag.
    static std::string bcp47_from_icu_name(const char* icu_name);

  private:
    SystemInfoOverrides overrides_;
};

}  // namespace tavit::platform::system
