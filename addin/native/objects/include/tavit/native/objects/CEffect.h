/*
 * Wraps an animation effect; Delete() returns the call's result, and [[nodiscard]] makes the
 * compiler warn when a caller ignores it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CTiming;

class CEffect : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CEffect)

    [[nodiscard]] ComVariant Delete() const { return Invoke("Delete"); }
    CTiming Timing() const;
};

}  // namespace tavit::native
