/*
 * Reads the action setting's hyperlink as a property and returns it as an optional wrapper.
 */
#include "tavit/native/objects/CActionSetting.h"

#include "tavit/native/objects/CHyperlink.h"

namespace tavit::native {

std::optional<CHyperlink> CActionSetting::Hyperlink() const {
    return InvokeHelper<CHyperlink>("Hyperlink", kDispatchPropertyGet);
}

}  // namespace tavit::native
