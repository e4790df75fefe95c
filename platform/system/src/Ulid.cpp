#include "tavit/system/Ulid.h"

#include "tavit/system/Random.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace tavit::platform::system {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::string RandomUlidText(std::chrono::system_clock::time_point now) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Times before 1970 or past the 48-bit range have no ULID; they are clamped rather than wrapped, so
    // the order of identifiers never goes backwards.
    const std::uint64_t time = millis < 0 ? 0 : std::min<std::uint64_t>(millis, (1ULL << 48) - 1);

    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 6; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * (5 - i)));
    }
    if (!fill_random(std::span(bytes).subspan(6))) {
        throw std::runtime_error("The system's random source failed.");
    }

    // 128 bits as 26 five-bit digits, the first of which holds only the top three bits.
    std::string text(26, '0');
    unsigned __int128 value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    for (int i = 25; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kAlphabet[static_cast<unsigned>(value & 0x1F)];
        value >>= 5;
    }
    return text;
}

}  // namespace tavit::platform::system
