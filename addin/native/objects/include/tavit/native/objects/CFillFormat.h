/*
 * Controls how a shape is filled.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CColorFormat;

class CFillFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CFillFormat)

    std::int32_t Type() const { return GetLong("Type"); }
    // Solid() and UserPicture() return the result of the call for the caller to check, while
    // Visible() discards its own and reports nothing.
    [[nodiscard]] ComVariant Solid() const { return Invoke("Solid"); }
    void Visible(bool value) const { Discard(Set("Visible", MakeVariantBool(value))); }
    [[nodiscard]] ComVariant UserPicture(const std::string& path) const;
    CColorFormat ForeColor() const;
};

}  // namespace tavit::native
