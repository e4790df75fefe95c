/*
 * Leads from a table to a single cell or to its column and row collections.
 */
#include "tavit/native/objects/CTable.h"

#include "tavit/native/objects/CCell.h"
#include "tavit/native/objects/CColumns.h"
#include "tavit/native/objects/CRows.h"

namespace tavit::native {

std::optional<CCell> CTable::Cell(int row, int column) const {
    // Column goes first as COM arguments are reversed: Cell(2, 3) passes 3, then 2.
    return CallMethod<CCell>("Cell", column, row);
}

std::optional<CColumns> CTable::Columns() const {
    return CallPropertyGetUnsafeWrapped<CColumns>("Columns");
}

std::optional<CRows> CTable::Rows() const {
    return CallPropertyGetUnsafeWrapped<CRows>("Rows");
}

}  // namespace tavit::native
