// The bar's four colours, opaque sRGB, made once and kept for the life of the library.
#pragma once

#include "tavit/view/Controls.h"

namespace tavit::addin::controlbar {

const platform::view::Color& controlBarBackgroundColor();  // #262626
const platform::view::Color& controlBarHoverColor();       // #393939
const platform::view::Color& controlBarActiveColor();      // #42A65F
const platform::view::Color& controlBarBadgeColor();       // #198038

}  // namespace tavit::addin::controlbar
