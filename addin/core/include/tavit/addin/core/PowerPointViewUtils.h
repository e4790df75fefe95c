// The view lookup under the name the add-in's core and its entry points know it by; it lives in the views
// module, below both the core and the sidebars, so that neither has to include the other for it.
#pragma once

#include "tavit/addin/views/PowerPointViewUtils.h"

namespace tavit::addin::core {

using views::PowerPointViewUtils;

}  // namespace tavit::addin::core
