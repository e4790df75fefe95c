/*
 * Changes the adjustment values that control the geometry of a shape; the wrapper offers no way to
 * read them back.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CAdjustments : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CAdjustments)

    // Writes adjustment number `index` (1-based).
    void Item(int index, float value) const;
};

}  // namespace tavit::native
