/*
 * Reads a shape range's Fill as a plain object, not an optional.
 */
#include "tavit/native/CShapeRange.h"

#include "tavit/native/CFillFormat.h"

namespace tavit::native {

CFillFormat CShapeRange::Fill() const {
    return CallPropertyGetUnsafe<CFillFormat>("Fill");
}

}  // namespace tavit::native
