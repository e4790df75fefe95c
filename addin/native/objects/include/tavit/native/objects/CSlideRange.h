/*
 * Wraps a PowerPoint slide range, the type in which a slide hands out its notes page, and leads on
 * to the range's shapes and tags.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CShapes;
class CTags;

class CSlideRange : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlideRange)

    std::int32_t Count() const { return GetLong("Count"); }
    std::optional<CShapes> Shapes() const;
    std::optional<std::int32_t> SlideID() const { return GetOptionalLong("SlideID"); }
    CTags Tags() const;
};

}  // namespace tavit::native
