#pragma once

#include "tavit/native/com/ComWrapper.h"

namespace tavit::native {

// The ribbon's IRibbonUI object: only held, never called.
class CRibbonUI : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CRibbonUI)
};

}  // namespace tavit::native
