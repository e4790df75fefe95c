/*
 * Shows or hides a shape's outline and leads to its colour; Visible() discards the write's result,
 * so callers get no status.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CColorFormat;

class CLineFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CLineFormat)

    void Visible(bool value) const { Discard(Set("Visible", MakeVariantBool(value))); }
    CColorFormat ForeColor() const;
};

}  // namespace tavit::native
