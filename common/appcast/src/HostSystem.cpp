/*
 * Answers which system version and processor kind the process runs on. An arm64 build knows its
 * processor at build time; elsewhere the kind comes from one kernel value, read by
 * read_translation_value and interpreted by host_kind_from_translation. A failed read travels on
 * as an error number, so that the interpreter can tell its causes apart.
 */
#include "tavit/common/appcast/HostSystem.h"

#include <cerrno>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace tavit::common::appcast {

namespace {

TranslationRead read_translation_value() {
#if defined(__APPLE__)
    std::int32_t value = 0;
    std::size_t size = sizeof(value);
    if (sysctlbyname("sysctl.proc_translated", &value, &size, nullptr, 0) != 0) {
        return {std::nullopt, errno};
    }
    return {value, 0};
#else
    // This kernel keeps no such value; the read fails as it does on a processor that never translates.
    return {std::nullopt, ENOENT};
#endif
}

class RunningHostSystem final : public HostSystem {
  public:
    platform::system::OperatingSystemVersion os_version() const override {
        return platform::system::SystemInfo().os_version();
    }
    HostKind host_kind() const override {
#if defined(__aarch64__) || defined(__arm64__)
        // An arm64 build runs only on an arm64 processor.
        return HostKind::appleSilicon;
#else
        return host_kind_from_translation(read_translation_value());
#endif
    }
};

}  // namespace

std::string HostSystem::os_version_text() const {
    const auto v = os_version();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::shared_ptr<const HostSystem> HostSystem::running() {
    // Built on the first call, once even when threads race to it, and shared by later calls.
    static const auto instance = std::make_shared<const RunningHostSystem>();
    return instance;
}

HostKind host_kind_from_translation(const TranslationRead& read) {
    if (read.value) {
        return *read.value == 1 ? HostKind::translated : HostKind::intel;
    }
    // A missing value means a system that does not translate, so intel; another error proves
    // nothing and gives unknown.
    return read.error == ENOENT ? HostKind::intel : HostKind::unknown;
}

}  // namespace tavit::common::appcast
