#include "tavit/common/officeregistry/RegistryFileTime.h"

namespace tavit::common::officeregistry {

namespace {

// Seconds from 1601-01-01 to 1970-01-01 in the proleptic Gregorian calendar (369 years, 89 leap days).
constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;

}  // namespace

std::uint64_t registryFileTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch()).count();
    const double seconds = static_cast<double>(kSeconds1601To1970) + static_cast<double>(sinceEpoch) / 1e9;
    return static_cast<std::uint64_t>(seconds * 10'000'000.0);
}

std::array<unsigned char, 8> registryFileTimeBytes(std::uint64_t fileTime) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(fileTime >> (8 * i));
    }
    return bytes;
}

}  // namespace tavit::common::officeregistry
