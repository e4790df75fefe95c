/*
 * Reads a table cell's Shape by name, as an optional callers must test.
 */
#include "tavit/native/CCell.h"

#include "tavit/native/CShape.h"

namespace tavit::native {

std::optional<CShape> CCell::Shape() const {
    return InvokeHelper<CShape>("Shape", kDispatchPropertyGet);
}

}  // namespace tavit::native
