/*
 * Presents the grid to screen readers through Qt's accessibility interfaces, as one table whose
 * cells are made only when asked for. Qt calls the installed factory for a grid; the table hands
 * out cells and keeps their registered ids in a map; a cell reads its text, place and state back
 * from the grid when queried. Two coordinate systems meet here: grid coordinates count the fixed
 * rows and columns, table coordinates start at the first data cell. The Announce functions push
 * changes the other way, and a layout change also makes the table drop cells that no longer exist.
 */
#include "ui/grid/StringGridAccessible.h"

#include "ui/grid/StringGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <cstdint>
#include <unordered_map>

namespace {

class GridTable;

// One cell of the grid, header or data. Holds only the grid and its place;
// everything it reports is read from the grid when asked.
class GridCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    GridCell(TStringGrid *grid, int col, int row) : grid(grid), col(col), row(row) {}

    // A client may keep a cell after the grid was destroyed or shrunk, so the queries that read
    // the grid test this first. The null test has to come before the counts are read.
    bool isValid() const override
    {
        return grid != nullptr && col >= 0 && row >= 0 && col < grid->ColCount() && row < grid->RowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return grid ? grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return grid ? QAccessible::queryAccessibleInterface(grid.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // Only the Name text is answered; other kinds give an empty string. A data cell prefers the
    // program's own wording from OnAccessibleCell, while header cells, and data cells without that
    // handler, give the grid text.
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        if (IsData() && grid->OnAccessibleCell)
            return grid->OnAccessibleCell(grid, col, row).name;
        return grid->Cells(col, row);
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // CellRect is empty for a cell scrolled out of view; returning early keeps it from being
        // reported as an empty rectangle at some real screen position.
        const QRect cell = grid->CellRect(col, row);
        if (cell.isEmpty())
            return {};
        return QRect(grid->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::Role role() const override
    {
        if (!isValid())
            return QAccessible::NoRole;
        // Rows are tested before columns, so a corner cell, fixed in both directions, counts as a
        // column header: with one fixed row and one fixed column, cell (0, 0) is a ColumnHeader
        // and (0, 1) a RowHeader.
        if (row < grid->FixedRows())
            return QAccessible::ColumnHeader;
        if (col < grid->FixedCols())
            return QAccessible::RowHeader;
        return IsCheckBox() ? QAccessible::CheckBox : QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.offscreen = grid->CellRect(col, row).isEmpty();
        state.invisible = !grid->isVisible();
        // Header cells stop here: they can be off screen or hidden, but take no focus, selection
        // or check mark.
        if (!IsData())
            return state;
        state.focusable = true;
        state.selectable = true;
        state.multiSelectable = true;
        state.focused = grid->hasFocus() && grid->Col() == col && grid->Row() == row;
        state.selected = isSelected();
        if (grid->OnAccessibleCell) {
            const TStringGrid::AccessibleCell cell = grid->OnAccessibleCell(grid, col, row);
            state.checkable = cell.checkBox;
            // A checked flag from the handler counts only together with checkBox, so a plain cell
            // is never reported as checked.
            state.checked = cell.checkBox && cell.checked;
        }
        return state;
    }

    // Qt casts the returned void pointer straight back to the requested interface, so each branch
    // must first convert to exactly that base; with several bases a plain `this` could point at
    // the wrong part of the object. Header cells get null and so offer neither interface.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface && isValid() && IsData())
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface && isValid() && IsData())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return isValid() && grid->Selection().contains(col, row); }
    // Gives the fixed cells above this one, top to bottom: with two fixed rows, cell (3, 5) yields
    // (3, 0) and (3, 1). Without fixed rows the list is empty.
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        QList<QAccessibleInterface *> headers;
        if (isValid())
            for (int r = 0; r < grid->FixedRows(); ++r)
                headers << SiblingAt(col, r);
        return headers;
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override
    {
        QList<QAccessibleInterface *> headers;
        if (isValid())
            for (int c = 0; c < grid->FixedCols(); ++c)
                headers << SiblingAt(c, row);
        return headers;
    }
    // Table coordinates: with one fixed column, grid column 3 is table column 2. A header cell
    // would come out negative, but interface_cast does not hand this interface out for one.
    int columnIndex() const override { return grid ? col - grid->FixedCols() : -1; }
    int rowIndex() const override { return grid ? row - grid->FixedRows() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface: a check box toggles; it is the space bar's
    // job on the current cell, done here on this one.
    QStringList actionNames() const override
    {
        if (isValid() && IsCheckBox() && grid->OnAccessibleToggle)
            return {toggleAction()};
        return {};
    }
    void doAction(const QString &name) override
    {
        // The conditions of actionNames are tested again because the cell or the handlers may have
        // changed since the client read the names. The cell itself changes nothing; the handler
        // does the toggling.
        if (name == toggleAction() && isValid() && IsCheckBox() && grid->OnAccessibleToggle)
            grid->OnAccessibleToggle(grid, col, row);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == toggleAction())
            return {QStringLiteral("Space")};
        return {};
    }

    int Col() const { return col; }
    int Row() const { return row; }
    const TStringGrid *Grid() const { return grid.data(); }

private:
    // Reads the grid without a null test, so callers check isValid() first. The same holds for
    // IsCheckBox.
    bool IsData() const { return col >= grid->FixedCols() && row >= grid->FixedRows(); }
    bool IsCheckBox() const
    {
        return IsData() && grid->OnAccessibleCell && grid->OnAccessibleCell(grid, col, row).checkBox;
    }
    QAccessibleInterface *SiblingAt(int c, int r) const;

    // Becomes null by itself when the grid is destroyed, which is what lets a cell outlive its
    // grid.
    QPointer<TStringGrid> grid;
    // Column and row never change after construction, because the table files the cell under a key
    // made from them.
    const int col;
    const int row;
};

// The grid as a table. Its children are all cells, headers included, row by
// row: child i is column i % ColCount, row i / ColCount.
class GridTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit GridTable(TStringGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    // The registered cells belong to this table's map, so they are deleted with it; 0 x 0 keeps
    // none and needs no call to the grid.
    ~GridTable() override { ForgetCells(0, 0); }

    TStringGrid *Grid() const { return static_cast<TStringGrid *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The cells stand for the whole area: the scroll bars are not offered.
    int childCount() const override { return Grid()->ColCount() * Grid()->RowCount(); }
    // With 9 columns, child 20 is column 2 of row 2. The product in childCount fits an int even at
    // the grid's maximum: 1,000 columns by 1,000,001 rows is 1,000,001,000.
    QAccessibleInterface *child(int index) const override
    {
        const int cols = Grid()->ColCount();
        if (index < 0 || index >= childCount())
            return nullptr;
        return Cell(index % cols, index / cols);
    }
    // Inverse of child(): row 2, column 2 of 9 columns gives 2 * 9 + 2 = 20. Interfaces of another
    // kind, cells of another grid and cells now outside the grid give -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const GridCell *>(child);
        if (cell == nullptr || cell->Grid() != Grid() || !cell->isValid())
            return -1;
        return cell->Row() * Grid()->ColCount() + cell->Col();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Qt passes screen coordinates, while MouseToCell expects pixels of the viewport.
        const QPoint point = Grid()->viewport()->mapFromGlobal(QPoint(x, y));
        int col = -1;
        int row = -1;
        Grid()->MouseToCell(point.x(), point.y(), col, row);
        return col >= 0 && row >= 0 ? Cell(col, row) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return Grid()->hasFocus() ? Cell(Grid()->Col(), Grid()->Row()) : nullptr;
    }

    // QAccessibleTableInterface, in table coordinates.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    // Takes the row first, unlike Cell(), and counts from the first data cell: with one fixed row
    // and one fixed column, cellAt(0, 0) is grid cell (1, 1).
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return Cell(column + Grid()->FixedCols(), row + Grid()->FixedRows());
    }
    int columnCount() const override { return Grid()->ColCount() - Grid()->FixedCols(); }
    int rowCount() const override { return Grid()->RowCount() - Grid()->FixedRows(); }
    QString columnDescription(int column) const override
    {
        const int fixedRows = Grid()->FixedRows();
        // With several fixed rows the lowest one, next to the data, describes the column.
        return fixedRows > 0 ? Grid()->Cells(column + Grid()->FixedCols(), fixedRows - 1) : QString();
    }
    QString rowDescription(int row) const override
    {
        const int fixedCols = Grid()->FixedCols();
        return fixedCols > 0 ? Grid()->Cells(fixedCols - 1, row + Grid()->FixedRows()) : QString();
    }
    int selectedCellCount() const override
    {
        const QRect range = Grid()->Selection();
        // Both edges of the range are inclusive, and QRect counts them so: columns 2 to 4 by rows
        // 1 to 10 make 3 * 10 = 30 cells. The loops below use <= for the same reason.
        return range.width() * range.height();
    }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        const QRect range = Grid()->Selection();
        for (int r = range.top(); r <= range.bottom(); ++r)
            for (int c = range.left(); c <= range.right(); ++c)
                cells << Cell(c, r);
        return cells;
    }
    // A row (column) is selected when the selection spans all of it.
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        const QRect range = Grid()->Selection();
        // The selection height is compared with the data rows alone, since fixed rows are not part
        // of it. The results are in table coordinates.
        if (range.height() == rowCount())
            for (int c = range.left(); c <= range.right(); ++c)
                columns << c - Grid()->FixedCols();
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        const QRect range = Grid()->Selection();
        if (range.width() == columnCount())
            for (int r = range.top(); r <= range.bottom(); ++r)
                rows << r - Grid()->FixedRows();
        return rows;
    }
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    bool isColumnSelected(int column) const override { return selectedColumns().contains(column); }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    // The selection follows the keyboard and the mouse only.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Qt calls this while it handles the event sent by AnnounceLayoutChanged. The grid must have
    // its new counts by then, as they decide which cells stay.
    void modelChange(QAccessibleTableModelChangeEvent *) override
    {
        ForgetCells(Grid()->ColCount(), Grid()->RowCount());
    }

    // The interface of a cell, made and registered at the first ask.
    QAccessibleInterface *Cell(int col, int row) const
    {
        const auto found = cells.find(Key(col, row));
        if (found != cells.end())
            return QAccessible::accessibleInterface(found->second);
        auto *cell = new GridCell(Grid(), col, row);
        cells.emplace(Key(col, row), QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // The interface of a cell if one was handed out, else null.
    QAccessibleInterface *ExistingCell(int col, int row) const
    {
        const auto found = cells.find(Key(col, row));
        return found != cells.end() ? QAccessible::accessibleInterface(found->second) : nullptr;
    }

private:
    static std::uint64_t Key(int col, int row)
    {
        // The row fills the upper 32 bits and the column the lower: column 3, row 2 gives
        // 0x0000000200000003. The row is widened before the shift, since shifting a 32-bit value
        // by 32 is undefined.
        return (std::uint64_t{static_cast<std::uint32_t>(row)} << 32) | static_cast<std::uint32_t>(col);
    }

    // Drops the cells outside cols x rows (all for 0 x 0); the others still
    // stand for the same cells.
    void ForgetCells(int cols, int rows)
    {
        for (auto it = cells.begin(); it != cells.end();) {
            const int col = static_cast<int>(it->first & 0xFFFFFFFFu);
            const int row = static_cast<int>(it->first >> 32);
            if (col < cols && row < rows) {
                ++it;
                continue;
            }
            // This destroys the cell object, so pointers to it are dead afterwards. The id is read
            // before erase, which then returns the next entry to go on with.
            QAccessible::deleteAccessibleInterface(it->second);
            it = cells.erase(it);
        }
    }

    // Mutable because Qt's const queries create cells on demand.
    mutable std::unordered_map<std::uint64_t, QAccessible::Id> cells;
};

// Defined down here because it needs the complete GridTable. The result is null when Qt's
// interface for the grid is not a GridTable.
QAccessibleInterface *GridCell::SiblingAt(int c, int r) const
{
    auto *table = dynamic_cast<GridTable *>(parent());
    return table != nullptr ? table->Cell(c, r) : nullptr;
}

// Qt passes a class name and the object, and null tells it to look elsewhere. The name is compared
// as text with the one in the meta-object, so renaming the class or moving it into a namespace
// must be matched here.
QAccessibleInterface *GridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TStringGrid") && object != nullptr && object->isWidgetType())
        return new GridTable(static_cast<TStringGrid *>(object));
    return nullptr;
}

GridTable *TableOf(TStringGrid *grid)
{
    // Without an active accessibility client no table is created, so the Announce functions cost
    // almost nothing then.
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<GridTable *>(QAccessible::queryAccessibleInterface(grid));
}

} // namespace

// The static initializer runs once, so calling this again is harmless. Call it before a grid is
// first queried, because Qt keeps the interface it first made for an object.
void InstallStringGridAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

void AnnounceCurrentCell(TStringGrid *grid)
{
    GridTable *table = TableOf(grid);
    if (table == nullptr || !grid->hasFocus())
        return;
    // The event is built on the cell's interface, as a cell has no QObject of its own. Cell()
    // creates it if needed, so the newly focused cell can be announced even if nobody asked for it
    // before.
    QAccessibleEvent focus(table->Cell(grid->Col(), grid->Row()), QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void AnnounceCellChanged(TStringGrid *grid, int col, int row)
{
    // Only a cell someone has looked at can be announced; asking for every
    // cell written would make millions of interfaces when the rows are reset.
    GridTable *table = TableOf(grid);
    QAccessibleInterface *cell = table != nullptr ? table->ExistingCell(col, row) : nullptr;
    if (cell == nullptr)
        return;
    QAccessible::State changed;
    // In a state change event the flags name which states changed, not their new values: this is
    // set for unticking too, and the client then reads the new value from state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(cell, changed);
    QAccessible::updateAccessibility(&event);
}

// Call this after the counts have changed. Besides telling the client, the event reaches
// modelChange(), which drops the cells now outside the grid.
void AnnounceLayoutChanged(TStringGrid *grid)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}
