/*
 * Leads from an animation effect to its timing, where the duration is set.
 */
#include "tavit/native/objects/CEffect.h"

#include "tavit/native/objects/CTiming.h"

namespace tavit::native {

CTiming CEffect::Timing() const {
    return CallPropertyGetUnsafe<CTiming>("Timing");
}

}  // namespace tavit::native
