/*
 * Leads from an action setting to its hyperlink, which is optional and has to be tested before
 * use.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/ComWrapper.h"
#include "tavit/native/PowerPointEnums.h"

namespace tavit::native {

class CHyperlink;

class CActionSetting : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CActionSetting)

    std::optional<CHyperlink> Hyperlink() const;
};

}  // namespace tavit::native
