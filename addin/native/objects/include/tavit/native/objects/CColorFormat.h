/*
 * Reads and writes a colour as one number with red in the lowest byte, so 255 is red and 65280 is
 * green.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CColorFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CColorFormat)

    std::int32_t RGB() const { return GetLong("RGB"); }
    void RGB(int value) const { Discard(Set("RGB", MakeVariantLong(value))); }
};

}  // namespace tavit::native
