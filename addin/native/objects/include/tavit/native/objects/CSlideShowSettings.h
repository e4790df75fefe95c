/*
 * Starts a presentation's show, either through the presenter call or the plain one, and hands back
 * whatever object PowerPoint returns.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CSlideShowSettings : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CSlideShowSettings)

    std::optional<ComWrapper> RunPresenter() const;
    std::optional<ComWrapper> RunSlideShow() const;
};

}  // namespace tavit::native
