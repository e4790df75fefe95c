#include "tavit/standins/powerpoint/Table.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Shape.h"

namespace tavit::standins::powerpoint {

Cell::Cell(Ref<Shape> shape) : DispatchObject("Cell"), shape_(std::move(shape)) {
    detail::ChildProperty<Shape>(*this, "Shape", [this] { return shape_.get(); });
}

TableLines::TableLines(std::shared_ptr<TableGrid> grid, bool rows)
    : DispatchObject(rows ? "Rows" : "Columns"), grid_(std::move(grid)) {
    detail::LongProperty(*this, "Count", [this, rows] { return rows ? grid_->rows : grid_->columns; });
}

Table::Table(std::int32_t rows, std::int32_t columns)
    : DispatchObject("Table"), grid_(std::make_shared<TableGrid>()) {
    grid_->rows = rows;
    grid_->columns = columns;
    for (std::int32_t r = 1; r <= rows; ++r)
        for (std::int32_t c = 1; c <= columns; ++c)
            grid_->cells.push_back(Make<Shape>(ShapeKind::TableCell, "Cell", 0, Bounds{}));
    rows_ = Make<TableLines>(grid_, true);
    columns_ = Make<TableLines>(grid_, false);
    detail::ChildProperty<TableLines>(*this, "Rows", [this] { return rows_.get(); });
    detail::ChildProperty<TableLines>(*this, "Columns", [this] { return columns_.get(); });
    AddMethod("Cell", [this](const Invocation& c) {
        detail::Arguments args(c, 2);
        const std::int32_t row = args.Long(0);
        const std::int32_t column = args.Long(1);
        if (!args.ok())
            return args.status();
        if (row < 1 || row > grid_->rows || column < 1 || column > grid_->columns)
            return detail::OutOfRange(c, u"Table.Cell");
        auto cell = Make<Cell>(Ref<Shape>::Retain(&grid_->At(row, column)));
        return c.ReturnDispatch(cell.get());
    });
}

Table::~Table() = default;

}  // namespace tavit::standins::powerpoint
