/*
 * Reads the size of a slide master, which PowerPoint gives in points, 72 to the inch.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CMaster : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CMaster)

    float Height() const { return GetFloat("Height"); }
    float Width() const { return GetFloat("Width"); }
};

}  // namespace tavit::native
