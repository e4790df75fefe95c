/*
 * Leads from an action setting to its hyperlink; the optional must be tested, and callers need the
 * full CHyperlink type.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CHyperlink;

class CActionSetting : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CActionSetting)

    std::optional<CHyperlink> Hyperlink() const;
};

}  // namespace tavit::native
