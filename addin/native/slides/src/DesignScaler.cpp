/*
 * Converts positions and sizes given in whole design units into slide units, with one factor per
 * axis that the constructor fixes as slide size divided by design size. The methods just read
 * those two factors, so calls can come in any order. Both design sizes must be non-zero, since
 * they are used as divisors.
 */
#include "tavit/native/slides/DesignScaler.h"

#include <algorithm>
#include <cmath>

namespace tavit::native {

DesignScaler::DesignScaler(std::int32_t designWidth, std::int32_t designHeight, float slideWidth,
                           float slideHeight)
    : horizontalScale_(slideWidth / static_cast<float>(designWidth)),
      verticalScale_(slideHeight / static_cast<float>(designHeight)) {}

float DesignScaler::ScaleHorizontally(std::int32_t value) const {
    return horizontalScale_ * static_cast<float>(value);
}

float DesignScaler::ScaleVertically(std::int32_t value) const {
    return verticalScale_ * static_cast<float>(value);
}

RectangleF DesignScaler::GetBoundsFromDesignLayout(std::int32_t width, std::int32_t height, std::int32_t top,
                                                   std::int32_t left, bool keepAspectRatio) const {
    const float sx = horizontalScale_;
    const float sy = verticalScale_;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (!keepAspectRatio)
        return {sx * static_cast<float>(left), sy * static_cast<float>(top), sx * w, sy * h};

    // The smaller factor scales both sides, so the shape keeps its proportions, while its centre
    // still moves with each axis's own factor. With sx 0.5, sy 0.75 and a 100 by 40 box at left
    // 10, top 20, the centre is (60, 40) and the result is 50 by 20 at left 5, top 20.
    const float m = std::min(sx, sy);
    // The centre in whole design units; std::trunc keeps the value a float, so no range is assumed.
    const float cx = std::trunc(static_cast<float>(left) + w / 2.0f);
    const float cy = std::trunc(static_cast<float>(top) + h / 2.0f);
    const float scaledWidth = m * w;
    const float scaledHeight = m * h;
    return {sx * cx - scaledWidth / 2.0f, sy * cy - scaledHeight / 2.0f, scaledWidth, scaledHeight};
}

}  // namespace tavit::native
