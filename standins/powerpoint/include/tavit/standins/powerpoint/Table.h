// Table, its Rows and Columns, and Cell. The cells' shapes live in a shared grid, so that Rows,
// Columns and Cell objects a caller holds stay valid after the table is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

class Shape;

struct TableGrid {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::vector<Ref<Shape>> cells;  // row by row
    Shape& At(std::int32_t row, std::int32_t column) {
        return *cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
    }
};

class Cell final : public DispatchObject {
  public:
    explicit Cell(Ref<Shape> shape);

  private:
    static const ClassMembers& Members();

    Ref<Shape> shape_;
};

// Rows or Columns: only their Count.
class TableLines final : public DispatchObject {
  public:
    TableLines(std::shared_ptr<TableGrid> grid, bool rows);

  private:
    static const ClassMembers& Members();
    static const ClassMembers& RowMembers();

    std::shared_ptr<TableGrid> grid_;
};

class Table final : public DispatchObject {
  public:
    Table(std::int32_t rows, std::int32_t columns);
    ~Table() override;
    TableGrid& grid() { return *grid_; }
    // The shape of a cell (1-based).
    Shape& CellShape(std::int32_t row, std::int32_t column) { return grid_->At(row, column); }
    // Its Rows and Columns objects.
    TableLines& rows() { return *rows_; }
    TableLines& columns() { return *columns_; }

  private:
    static const ClassMembers& Members();

    std::shared_ptr<TableGrid> grid_;
    Ref<TableLines> rows_, columns_;
};

}  // namespace tavit::standins::powerpoint
