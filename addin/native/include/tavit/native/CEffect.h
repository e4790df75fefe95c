/*
 * Wraps an animation effect that can be deleted or timed; callers of Timing() need the full
 * CTiming type.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/ComWrapper.h"
#include "tavit/native/PowerPointEnums.h"

namespace tavit::native {

class CTiming;

class CEffect : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CEffect)

    ComVariant Delete() const { return Invoke("Delete"); }
    CTiming Timing() const;
};

}  // namespace tavit::native
