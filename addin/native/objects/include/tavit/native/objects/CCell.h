/*
 * Leads from a table cell to the shape behind it, which is optional and must be tested first.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CShape;

class CCell : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CCell)

    std::optional<CShape> Shape() const;
};

}  // namespace tavit::native
