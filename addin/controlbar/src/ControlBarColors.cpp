/*
 * Holds the control bar's fixed sRGB colours, each built at its first use and kept in a
 * function-local static, so the returned references stay valid between redraws.
 */
#include "tavit/addin/controlbar/ControlBarColors.h"

namespace tavit::addin::controlbar {

using platform::view::Color;

const Color& controlBarBackgroundColor() {
    static const Color color = Color::srgb(38, 38, 38);
    return color;
}

const Color& controlBarHoverColor() {
    static const Color color = Color::srgb(57, 57, 57);
    return color;
}

const Color& controlBarActiveColor() {
    static const Color color = Color::srgb(66, 166, 95);
    return color;
}

const Color& controlBarBadgeColor() {
    static const Color color = Color::srgb(25, 128, 56);
    return color;
}

}  // namespace tavit::addin::controlbar
