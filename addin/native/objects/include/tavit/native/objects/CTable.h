/*
 * Wraps a table held by a shape and gives access to its cells, columns and rows.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavit/native/com/ComWrapper.h"
#include "tavit/native/objects/PowerPointEnums.h"

namespace tavit::native {

class CCell;
class CColumns;
class CRows;

class CTable : public ComWrapper {
  public:
    TAVIT_COM_WRAPPER_CONSTRUCTORS(CTable)

    std::optional<CCell> Cell(int row, int column) const;
    std::optional<CColumns> Columns() const;
    std::optional<CRows> Rows() const;
};

}  // namespace tavit::native
