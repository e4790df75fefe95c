/*
 * Reads the slide size in points, 72 to the inch: a slide 10 inches wide has a SlideWidth() of
 * 720.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CPageSetup : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CPageSetup)

    float SlideHeight() const { return GetFloat("SlideHeight"); }
    float SlideWidth() const { return GetFloat("SlideWidth"); }
};

}  // namespace tavit::native
