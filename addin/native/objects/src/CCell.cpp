/*
 * Leads from a table cell to the shape that holds its text and formatting.
 */
#include "tavit/native/objects/CCell.h"

#include "tavit/native/objects/CShape.h"

namespace tavit::native {

std::optional<CShape> CCell::Shape() const {
    return InvokeHelper<CShape>("Shape", kDispatchPropertyGet);
}

}  // namespace tavit::native
