/*
 * Wraps a running slide show's window, from which callers reach the presentation being shown and
 * the view that steers it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CPresentation;
class CView;

class CSlideShowWindow : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlideShowWindow)

    bool IsFullScreen() const { return GetBool("IsFullScreen"); }
    std::optional<CPresentation> Presentation() const;
    std::optional<CView> View() const;
};

}  // namespace tavit::native
