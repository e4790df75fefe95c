/*
 * Tells a placeholder's own kind and the type of the shape it contains, both as plain numbers
 * rather than enum values.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CPlaceholderFormat : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CPlaceholderFormat)

    std::int32_t Type() const { return GetLong("Type"); }
    std::int32_t ContainedType() const { return GetLong("ContainedType"); }
};

}  // namespace tavit::native
