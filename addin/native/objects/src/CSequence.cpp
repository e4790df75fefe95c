/*
 * Looks up and adds animation effects in a timeline sequence.
 */
#include "tavit/native/objects/CSequence.h"

#include "tavit/native/objects/CEffect.h"
#include "tavit/native/objects/CShape.h"

namespace tavit::native {

std::optional<CEffect> CSequence::Item(int index) const {
    return CallMethod<CEffect>("Item", MakeVariantLong(index));
}

std::optional<CEffect> CSequence::AddEffect(const CShape& shape, MsoAnimEffect effectId) const {
    VARIANT target = ZeroVariant();
    target.vt = VT_DISPATCH;
    target.pdispVal = shape.dispatch();  // borrowed for the call
    // Arguments run last to first: AddEffect takes shape, effect, level, trigger and index, so the
    // three missing ones stand for index, trigger and level, which PowerPoint then fills with its
    // defaults.
    const VARIANT missing = MissingArgument();
    return InvokeHelper<CEffect>("AddEffect", kDispatchMethod, missing, missing, missing,
                                 MakeVariantLong(effectId), target);
}

}  // namespace tavit::native
