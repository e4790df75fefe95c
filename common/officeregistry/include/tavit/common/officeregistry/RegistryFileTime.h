// Times as the registration database stores them: a Windows FILETIME, the count of 100-nanosecond
// intervals since 1601-01-01 00:00:00 UTC, written as 8 bytes, least significant first.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace tavit::common::officeregistry {

// Times before 1601 are outside the contract.
std::uint64_t registryFileTime(std::chrono::system_clock::time_point time);
std::array<unsigned char, 8> registryFileTimeBytes(std::uint64_t fileTime);

}  // namespace tavit::common::officeregistry
