/*
 * Picks the action setting for one kind of mouse activation, since PowerPoint keeps separate ones
 * for click and mouse-over.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CActionSetting;

class CActionSettings : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CActionSettings)

    std::optional<CActionSetting> Item(PpMouseActivation activation) const;
};

}  // namespace tavit::native
