/*
 * Looks up the action setting for a mouse event, using the enum value, such as 1 for a click, as
 * the index.
 */
#include "tavit/native/objects/CActionSettings.h"

#include "tavit/native/objects/CActionSetting.h"

namespace tavit::native {

std::optional<CActionSetting> CActionSettings::Item(PpMouseActivation activation) const {
    return CallMethod<CActionSetting>("Item", MakeVariantLong(activation));
}

}  // namespace tavit::native
