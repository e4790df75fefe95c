/*
 * Sets weight and size of a font directly, and its colour through the CColorFormat that Color()
 * returns.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CColorFormat;

class CFont : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CFont)

    void Bold(bool value) const { Discard(Set("Bold", MakeVariantBool(value))); }
    // PowerPoint measures the size in points.
    void Size(float value) const { Discard(Set("Size", MakeVariantFloat(value))); }
    CColorFormat Color() const;
};

}  // namespace tavit::native
