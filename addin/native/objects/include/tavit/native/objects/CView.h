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
    ComVariant Next() const { return Invoke("Next"); }
    ComVariant Previous() const { return Invoke("Previous"); }
    ComVariant Exit() const { return Invoke("Exit"); }
    ComVariant GotoSlide(int index) const;
};

}  // namespace tavit::native
