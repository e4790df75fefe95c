/*
 * Reads the range's fill, which CSlide::Background() uses to expose a slide's background.
 */
#include "tavit/native/objects/CShapeRange.h"

#include "tavit/native/objects/CFillFormat.h"

namespace tavit::native {

CFillFormat CShapeRange::Fill() const {
    return CallPropertyGetUnsafe<CFillFormat>("Fill");
}

}  // namespace tavit::native
