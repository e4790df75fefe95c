/*
 * Wraps the view of either a document window or a slide-show window, and both hand out this one
 * type. Next, Previous and Exit belong to PowerPoint's slide-show view, so they need a view taken
 * from a running show.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSlide;

class CView : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CView)

    std::int32_t CurrentShowPosition() const { return GetLong("CurrentShowPosition"); }
    std::optional<CSlide> Slide() const;
    std::optional<CSlide> LastSlideViewed() const;
    // The navigation calls return PowerPoint's raw result, and nodiscard makes callers deal with
    // it.
    [[nodiscard]] ComVariant Next() const { return Invoke("Next"); }
    [[nodiscard]] ComVariant Previous() const { return Invoke("Previous"); }
    [[nodiscard]] ComVariant Exit() const { return Invoke("Exit"); }
    [[nodiscard]] ComVariant GotoSlide(int index) const;
};

}  // namespace tavit::native
