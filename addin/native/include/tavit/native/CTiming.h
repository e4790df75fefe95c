/*
 * Sets how long an animation effect runs, which PowerPoint counts in seconds: 0.5 is half a
 * second.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/ComWrapper.h"
#include "tavit/native/PowerPointEnums.h"

namespace tavit::native {

class CTiming : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTiming)

    void Duration(float value) const { Set("Duration", MakeVariantFloat(value)); }
};

}  // namespace tavit::native
