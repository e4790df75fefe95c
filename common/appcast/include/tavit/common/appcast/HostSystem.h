// What the item state needs to know of the machine: the operating system's version and the kind of
// processor the library runs on. Behind an interface so tests can play every machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tavit/system/SystemInfo.h"

namespace tavit::common::appcast {

// Only intel fails an arm64 requirement: an x86_64 build that cannot tell (unknown) is given the benefit.
enum class HostKind { appleSilicon, intel, translated, unknown };

class HostSystem {
  public:
    virtual ~HostSystem() = default;
    virtual platform::system::OperatingSystemVersion os_version() const = 0;
    virtual HostKind host_kind() const = 0;

    // "major.minor.patch", the patch always written (14.5.0).
    std::string os_version_text() const;

    // The machine this process runs on; both values are read again at each call.
    static std::shared_ptr<const HostSystem> running();
};

// The reading of the kernel's translation value ("sysctl.proc_translated") by an x86_64 build: the value,
// or the errno of a failed read.
struct TranslationRead {
    std::optional<std::int32_t> value;
    int error = 0;
};
HostKind host_kind_from_translation(const TranslationRead& read);

class FixedHostSystem final : public HostSystem {
  public:
    FixedHostSystem(platform::system::OperatingSystemVersion version, HostKind kind)
        : version_(version), kind_(kind) {}
    platform::system::OperatingSystemVersion os_version() const override { return version_; }
    HostKind host_kind() const override { return kind_; }

  private:
    platform::system::OperatingSystemVersion version_;
    HostKind kind_;
};

}  // namespace tavit::common::appcast
