/*
 * Reads a timeline's MainSequence as a plain object, not an optional.
 */
#include "tavit/native/CTimeLine.h"

#include "tavit/native/CSequence.h"

namespace tavit::native {

CSequence CTimeLine::MainSequence() const {
    return CallPropertyGetUnsafe<CSequence>("MainSequence");
}

}  // namespace tavit::native
