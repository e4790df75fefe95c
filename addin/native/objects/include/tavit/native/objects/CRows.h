/*
 * Tells how many rows a table has; the rows themselves cannot be reached through this wrapper.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CRows : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CRows)

    std::int32_t Count() const { return GetLong("Count"); }
};

}  // namespace tavit::native
