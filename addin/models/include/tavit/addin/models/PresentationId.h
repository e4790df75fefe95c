// The id under which the native layer's registry of open presentations knows a presentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace tavit::addin::models {

struct PresentationId {
    std::uint64_t presentationId = 0;

    // "pres_0x0000002A": only the low 32 bits are printed, so ids that differ above them print alike
    // while still comparing unequal.
    std::string description() const;

    friend bool operator==(const PresentationId&, const PresentationId&) = default;
};

std::ostream& operator<<(std::ostream& stream, const PresentationId& id);

}  // namespace tavit::addin::models

template <>
struct std::hash<tavit::addin::models::PresentationId> {
    std::size_t operator()(const tavit::addin::models::PresentationId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.presentationId);
    }
};
