/*
 * Wraps the timing of an animation effect and lets callers set how long it runs, in seconds.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CTiming : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTiming)

    void Duration(float value) const { Discard(Set("Duration", MakeVariantFloat(value))); }
};

}  // namespace tavit::native
