/*
 * Reads a slide range's properties by name: Shapes may come back empty, while Tags has no empty
 * result.
 */
#include "tavit/native/CSlideRange.h"

#include "tavit/native/CShapes.h"
#include "tavit/native/CTags.h"

namespace tavit::native {

std::optional<CShapes> CSlideRange::Shapes() const {
    return InvokeHelper<CShapes>("Shapes", kDispatchPropertyGet);
}

CTags CSlideRange::Tags() const {
    return CallPropertyGetUnsafe<CTags>("Tags");
}

}  // namespace tavit::native
