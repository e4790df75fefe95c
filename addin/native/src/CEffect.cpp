/*
 * Reads an effect's Timing as a plain object, not an optional.
 */
#include "tavit/native/CEffect.h"

#include "tavit/native/CTiming.h"

namespace tavit::native {

CTiming CEffect::Timing() const {
    return CallPropertyGetUnsafe<CTiming>("Timing");
}

}  // namespace tavit::native
