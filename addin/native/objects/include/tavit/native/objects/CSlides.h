/*
 * Wraps a presentation's slide collection, where slides are added or looked up by position or by
 * ID.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSlide;

class CSlides : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlides)

    std::int32_t Count() const { return GetLong("Count"); }
    std::optional<CSlide> Add(int index, PpSlideLayout layout) const;
    std::optional<CSlide> Item(int index) const;
    // Takes a slide ID, not a position, despite the parameter's name.
    std::optional<CSlide> FindBySlideID(int index) const;
};

}  // namespace tavit::native
