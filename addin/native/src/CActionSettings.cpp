/*
 * Calls Item with the mouse activation packed as a long variant; the result may be empty.
 */
#include "tavit/native/CActionSettings.h"

#include "tavit/native/CActionSetting.h"

namespace tavit::native {

std::optional<CActionSetting> CActionSettings::Item(PpMouseActivation activation) const {
    return CallMethod<CActionSetting>("Item", MakeVariantLong(activation));
}

}  // namespace tavit::native
