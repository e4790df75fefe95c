// The outcome of a signature check of a feed itself. The add-in checks none and reads every feed as
// skipped; failed marks a distrusted feed whose items lose their links and texts.
#pragma once

#include <cstdint>
#include <optional>

namespace tavit::common::appcast {

enum class SPUAppcastSigningValidationStatus : std::int64_t { skipped = 0, succeeded = 1, failed = 2 };

constexpr std::optional<SPUAppcastSigningValidationStatus> signingValidationStatusFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<SPUAppcastSigningValidationStatus>(raw);
}

}  // namespace tavit::common::appcast
