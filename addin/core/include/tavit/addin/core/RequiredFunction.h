// The controller's required functions are the platform's: a part left out does not compile and an empty
// function is refused where it is handed over.
#pragma once

#include "tavit/functional/RequiredFunction.h"

namespace tavit::addin::core {

using platform::RequiredFunction;

}  // namespace tavit::addin::core
