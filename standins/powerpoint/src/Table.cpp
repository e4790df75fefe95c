/*
 * Models a table as one grid of cell shapes shared by the table and its row and column counters.
 * The Table constructor fills the grid and then hands the same shared pointer to both counters, so
 * a count stays readable even if a client keeps Rows longer than the table. Cell objects hold no
 * content of their own and are made anew for each lookup around a shape of the grid.
 */
#include "tavit/standins/powerpoint/Table.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Shape.h"

namespace tavit::standins::powerpoint {

Cell::Cell(Ref<Shape> shape) : DispatchObject(Members()), shape_(std::move(shape)) {}

const ClassMembers& Cell::Members() {
    static const ClassMembers members("Cell", [](ClassMembers& table) {
        detail::ClassDeclarations<Cell>(table).Child("Shape", [](Cell& cell) { return cell.shape_.get(); });
    });
    return members;
}

TableLines::TableLines(std::shared_ptr<TableGrid> grid, bool rows)
    : DispatchObject(rows ? RowMembers() : Members()), grid_(std::move(grid)) {}

// Rows and Columns: one class each.
const ClassMembers& TableLines::Members() {
    static const ClassMembers members("Columns", [](ClassMembers& table) {
        detail::ClassDeclarations<TableLines>(table).Long("Count",
                                                          [](TableLines& l) { return l.grid_->columns; });
    });
    return members;
}

const ClassMembers& TableLines::RowMembers() {
    static const ClassMembers members("Rows", [](ClassMembers& table) {
        detail::ClassDeclarations<TableLines>(table).Long("Count",
                                                          [](TableLines& l) { return l.grid_->rows; });
    });
    return members;
}

Table::Table(std::int32_t rows, std::int32_t columns)
    : DispatchObject(Members()), grid_(std::make_shared<TableGrid>()) {
    grid_->rows = rows;
    grid_->columns = columns;
    // Cells are stored row after row: a 2 by 3 table pushes (1,1), (1,2), (1,3), (2,1) and so on,
    // six shapes in all. This order has to agree with the way At turns a row and a column into a
    // position.
    for (std::int32_t r = 1; r <= rows; ++r)
        for (std::int32_t c = 1; c <= columns; ++c)
            grid_->cells.push_back(Make<Shape>(ShapeKind::TableCell, "Cell", 0, Bounds{}));
    rows_ = Make<TableLines>(grid_, true);
    columns_ = Make<TableLines>(grid_, false);
}

const ClassMembers& Table::Members() {
    static const ClassMembers members("Table", [](ClassMembers& table) {
        detail::ClassDeclarations<Table> d(table);
        d.Child("Rows", [](Table& t) { return t.rows_.get(); });
        d.Child("Columns", [](Table& t) { return t.columns_.get(); });
        d.Method("Cell", [](Table& t, const Invocation& c) {
            detail::Arguments args(c, 2);
            const std::int32_t row = args.Long(0);
            const std::int32_t column = args.Long(1);
            // Both arguments are read first and checked once, so row and column must not be used
            // before this point.
            if (!args.ok())
                return args.status();
            if (row < 1 || row > t.grid_->rows || column < 1 || column > t.grid_->columns)
                return detail::OutOfRange(c, u"Table.Cell");
            // Retain shares the shape the grid already holds instead of copying it, so a change
            // made through one Cell is seen by later Cell objects for the same position.
            auto cell = Make<Cell>(Ref<Shape>::Retain(&t.grid_->At(row, column)));
            return c.ReturnDispatch(cell.get());
        });
    });
    return members;
}

Table::~Table() = default;

}  // namespace tavit::standins::powerpoint
