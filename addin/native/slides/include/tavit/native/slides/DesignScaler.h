// Maps a design canvas measured in design units onto a slide measured in points.
#pragma once

#include <cstdint>

#include "tavit/native/slides/RectangleF.h"

namespace tavit::native {

class DesignScaler {
  public:
    DesignScaler(std::int32_t designWidth, std::int32_t designHeight, float slideWidth, float slideHeight);

    float ScaleHorizontally(std::int32_t value) const;
    float ScaleVertically(std::int32_t value) const;
    // Arguments in design units, in the order the layouts list them; the result in points. A box that
    // keeps its aspect ratio takes the smaller scale and stays centred on its scaled centre.
    RectangleF GetBoundsFromDesignLayout(std::int32_t width, std::int32_t height, std::int32_t top,
                                         std::int32_t left, bool keepAspectRatio) const;

    float horizontalScale() const { return horizontalScale_; }
    float verticalScale() const { return verticalScale_; }

  private:
    float horizontalScale_;
    float verticalScale_;
};

}  // namespace tavit::native
