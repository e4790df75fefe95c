/*
 * Tells how many columns a table has; the columns themselves cannot be reached through this
 * wrapper.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CColumns : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CColumns)

    std::int32_t Count() const { return GetLong("Count"); }
};

}  // namespace tavit::native
