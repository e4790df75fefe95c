/*
 * Leads from a slide's timeline to the main sequence that holds its animation effects.
 */
#include "tavit/native/objects/CTimeLine.h"

#include "tavit/native/objects/CSequence.h"

namespace tavit::native {

CSequence CTimeLine::MainSequence() const {
    return CallPropertyGetUnsafe<CSequence>("MainSequence");
}

}  // namespace tavit::native
