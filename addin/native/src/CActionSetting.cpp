/*
 * Reads an action setting's Hyperlink property by name; callers must handle an empty result.
 */
#include "tavit/native/CActionSetting.h"

#include "tavit/native/CHyperlink.h"

namespace tavit::native {

std::optional<CHyperlink> CActionSetting::Hyperlink() const {
    return InvokeHelper<CHyperlink>("Hyperlink", kDispatchPropertyGet);
}

}  // namespace tavit::native
