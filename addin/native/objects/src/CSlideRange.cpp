/*
 * Leads from a slide range to its shapes and tags, which is how notes page content is reached.
 */
#include "tavit/native/objects/CSlideRange.h"

#include "tavit/native/objects/CShapes.h"
#include "tavit/native/objects/CTags.h"

namespace tavit::native {

std::optional<CShapes> CSlideRange::Shapes() const {
    return InvokeHelper<CShapes>("Shapes", kDispatchPropertyGet);
}

CTags CSlideRange::Tags() const {
    return CallPropertyGetUnsafe<CTags>("Tags");
}

}  // namespace tavit::native
