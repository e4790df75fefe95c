/*
 * Gives access to a slide's transition settings, of which the hidden flag is the one read here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSlideShowTransition : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlideShowTransition)

    bool Hidden() const { return GetBool("Hidden"); }
};

}  // namespace tavit::native
