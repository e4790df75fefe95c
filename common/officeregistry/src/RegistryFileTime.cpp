#include "tavit/common/officeregistry/RegistryFileTime.h"

#include "tavit/common/records/DateHelpers.h"

namespace tavit::common::officeregistry {

// Counted exactly in whole ticks: a double of seconds since 1601 loses about 16 ticks at today's dates.
std::uint64_t registryFileTime(std::chrono::system_clock::time_point time) { return windowsFileTime(time); }

std::array<unsigned char, 8> registryFileTimeBytes(std::uint64_t fileTime) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(fileTime >> (8 * i));
    }
    return bytes;
}

}  // namespace tavit::common::officeregistry
