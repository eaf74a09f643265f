// The string grid's own rules: row and column counts with their fixed parts,
// cell storage, geometry under scrolling, keyboard and mouse handling, and
// which cells a repaint hands to the draw-cell event.
#include "ui/grid/StringGrid.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace {
using Cell = std::pair<int, int>;

// One call of the draw-cell event. The records stay in call order with repeats kept, so a cell
// drawn twice can be noticed.
struct DrawnCell
{
    int col;
    int row;
    QRect rect;
    TGridDrawState state;
};

// A grid laid out as the main window has it: 9 columns of 20 pixels with a
// 40-pixel caption column, 20-pixel rows, one caption row and column.
class StringGridTest : public ::testing::Test
{
protected:
    // The positions in the tests rest on these sizes plus one pixel of grid line after each cell.
    // Column 1 starts at 40 + 1 = 41 and each later one 21 further on, so the nine columns end at
    // 41 + 8 * 21 = 209 and fit into the 260 pixels.
    void SetUp() override
    {
        grid.SetColCount(9);
        grid.SetRowCount(101);
        grid.SetDefaultColWidth(20);
        grid.SetDefaultRowHeight(20);
        grid.SetColWidths(0, 40);
        grid.SetDefaultDrawing(false);
        grid.OnDrawCell = [this](TStringGrid *, int col, int row, const QRect &rect, TGridDrawState state, QPainter &) {
            drawn.push_back({col, row, rect, state});
        };
        grid.resize(260, 250);
    }

    // Keyboard focus needs an active window, hence the wait before setFocus. Processing the events
    // afterwards lets the first layout and paint finish before a test starts to measure.
    void ShowActive()
    {
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        QApplication::processEvents();
    }

    // The set drops repeats. Comparing its size with that of drawn tells whether a cell was
    // painted more than once.
    std::set<Cell> DrawnCells() const
    {
        std::set<Cell> cells;
        for (const DrawnCell &cell : drawn)
            cells.insert({cell.col, cell.row});
        return cells;
    }

    // The point is in viewport coordinates. The cell must be on view, because CellRect is empty
    // for a cell scrolled away.
    QPoint CentreOf(int col, int row) const { return grid.CellRect(col, row).center(); }

    TStringGrid grid;
    std::vector<DrawnCell> drawn;
};
} // namespace

// Each step starts from the state the step before it left. With one row there is no room for a
// fixed row, so asking for 1 takes it away, and asking for 5 afterwards does not bring it back.
// Zero and negative counts become 1.
TEST_F(StringGridTest, RowCountFollowsItsClampingRules)
{
    struct Step
    {
        int ask;
        int rows;
        int fixedRows;
    };
    // From 101 rows with one fixed row; the fixed row once lost stays lost.
    const Step steps[] = {{21, 21, 1}, {2, 2, 1},  {1, 1, 0}, {5, 5, 0},
                          {0, 1, 0},   {-3, 1, 0}, {6, 6, 0}, {INT_MIN, 1, 0}};
    for (const Step &step : steps) {
        grid.SetRowCount(step.ask);
        EXPECT_EQ(grid.RowCount(), step.rows) << step.ask;
        EXPECT_EQ(grid.FixedRows(), step.fixedRows) << step.ask;
        // The current row must be moved along when the rows under it disappear.
        EXPECT_GE(grid.Row(), grid.FixedRows());
        EXPECT_LT(grid.Row(), grid.RowCount());
    }
}

// Asking for the same count must lose neither content nor the fixed row.
TEST_F(StringGridTest, AskingForTheCurrentRowCountKeepsEverything)
{
    grid.SetCells(0, 100, "last");
    grid.SetObjects(5, 100, 1);
    grid.SetRowCount(101);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.Cells(0, 100), "last");
    EXPECT_EQ(grid.Objects(5, 100), 1u);
}

// At least one cell must stay unfixed: 500 fixed rows of 101 become 100, and 9 fixed columns of 9
// become 8. Lowering the column count to 3 pulls the 8 fixed columns down to 2. A count of 0
// becomes 1, which leaves no fixed column and makes column 0 the current one.
TEST_F(StringGridTest, FixedCountsStayBelowTheirCounts)
{
    grid.SetFixedRows(500);
    EXPECT_EQ(grid.FixedRows(), 100);
    grid.SetFixedRows(-1);
    EXPECT_EQ(grid.FixedRows(), 0);
    grid.SetFixedCols(9);
    EXPECT_EQ(grid.FixedCols(), 8);
    grid.SetColCount(3);
    EXPECT_EQ(grid.FixedCols(), 2);
    grid.SetColCount(0);
    EXPECT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.FixedCols(), 0);
    EXPECT_EQ(grid.Col(), 0);
}

// Both the first value past the bound and the largest int end at MaxRowCount. The last row is then
// written and read to show that it is really usable at that size.
TEST_F(StringGridTest, RowCountStopsAtTheBound)
{
    for (const int ask : {TStringGrid::MaxRowCount + 1, INT_MAX}) {
        grid.SetRowCount(ask);
        EXPECT_EQ(grid.RowCount(), TStringGrid::MaxRowCount);
    }
    const int last = TStringGrid::MaxRowCount - 1;
    grid.SetObjects(8, last, 0x10001);
    grid.SetCells(0, last, "999999");
    EXPECT_EQ(grid.Objects(8, last), 0x10001u);
    EXPECT_EQ(grid.Cells(0, last), "999999");
    grid.SetRowCount(21);
    EXPECT_EQ(grid.RowCount(), 21);
}

TEST_F(StringGridTest, SlotsAndTextsAreEmptyUntilWritten)
{
    for (int col = 0; col < grid.ColCount(); ++col)
        for (int row = 0; row < grid.RowCount(); ++row) {
            ASSERT_EQ(grid.Objects(col, row), 0u);
            ASSERT_TRUE(grid.Cells(col, row).isEmpty());
        }
    grid.SetObjects(3, 4, 1);
    grid.SetCells(3, 4, "t");
    // Four rows are 0 to 3, so row 4 goes together with its slot and its text.
    grid.SetRowCount(4);
    grid.SetRowCount(101);
    EXPECT_EQ(grid.Objects(3, 4), 0u);
    EXPECT_TRUE(grid.Cells(3, 4).isEmpty());
}

// Column 2 starts at 41 + 21 = 62 and row 3 at 3 * 21 = 63. Scrolling replaces only the rows under
// the caption: row 11 takes the place that row 1 had, and the caption row stays at the top.
TEST_F(StringGridTest, CellRectAndMouseToCellFollowTheScrolling)
{
    ShowActive();
    EXPECT_EQ(grid.CellRect(0, 0), QRect(0, 0, 40, 20));
    EXPECT_EQ(grid.CellRect(1, 1), QRect(41, 21, 20, 20));
    EXPECT_EQ(grid.CellRect(2, 3), QRect(62, 63, 20, 20));

    grid.SetTopRow(11);
    ASSERT_EQ(grid.TopRow(), 11);
    EXPECT_EQ(grid.CellRect(1, 11), QRect(41, 21, 20, 20));
    EXPECT_EQ(grid.CellRect(0, 11), QRect(0, 21, 40, 20));
    EXPECT_EQ(grid.CellRect(1, 0), QRect(41, 0, 20, 20));
    // Row 10 has gone above the view and row 100 is still below it; both give an empty rectangle.
    EXPECT_TRUE(grid.CellRect(1, 10).isEmpty());
    EXPECT_TRUE(grid.CellRect(1, 100).isEmpty());

    struct Probe
    {
        QPoint point;
        Cell cell;
    };
    const Probe probes[] = {
        {{45, 25}, {1, 11}},                     // first data cell on view
        {{60, 40}, {1, 11}},                     // right and bottom edge pixels of the cell
        {{61, 41}, {1, 11}},                     // the grid lines belong to the cell before them
        {{62, 42}, {2, 12}},  {{10, 5}, {0, 0}}, // corner
        {{45, 5}, {1, 0}},                       // caption row stays on top
        {{10, 30}, {0, 11}},                     // caption column scrolls with the rows
        {{-1, 25}, {-1, 11}}, {{45, -1}, {1, -1}},
    };
    for (const Probe &probe : probes) {
        // No probe expects 7, so a call that leaves one of the two unwritten fails.
        int col = 7;
        int row = 7;
        grid.MouseToCell(probe.point.x(), probe.point.y(), col, row);
        EXPECT_EQ(Cell(col, row), probe.cell) << probe.point.x() << "," << probe.point.y();
    }

    // The nine columns take 209 pixels. The grid must be narrower than that before it has anything
    // to scroll sideways.
    grid.resize(150, 250);
    QApplication::processEvents();
    grid.SetLeftCol(3);
    ASSERT_EQ(grid.LeftCol(), 3);
    EXPECT_EQ(grid.CellRect(3, 11), QRect(41, 21, 20, 20));
    EXPECT_EQ(grid.CellRect(0, 11), QRect(0, 21, 40, 20));
    EXPECT_TRUE(grid.CellRect(2, 11).isEmpty());
    int col;
    int row;
    // The same point gave column 1 before the sideways scroll.
    grid.MouseToCell(45, 25, col, row);
    EXPECT_EQ(Cell(col, row), Cell(3, 11));
}

TEST_F(StringGridTest, MouseToCellGivesMinusOneBeyondTheLastCell)
{
    grid.SetRowCount(3);
    ShowActive();
    int col;
    int row;
    // These are the first pixels past the last column's and the last row's grid lines: x = 209 and
    // y = 63.
    grid.MouseToCell(41 + 8 * 21, 3 * 21, col, row);
    EXPECT_EQ(col, -1);
    EXPECT_EQ(row, -1);
}

TEST_F(StringGridTest, ScrollBarsReachTheLastRowAndColumn)
{
    ShowActive();
    const int rows = grid.VisibleRowCount();
    // The caption row and its line take 21 pixels. The one pixel added back is the line below the
    // last row, which may fall outside the view. A height of 250 gives 230 / 21 = 10 whole rows.
    EXPECT_EQ(rows, (grid.viewport()->height() - 21 + 1) / 21);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    // At the end of the bar the last row is the lowest whole one: with 10 rows on view the top row
    // is 91, showing 91 to 100.
    EXPECT_EQ(grid.TopRow(), 101 - rows);
    const QRect last = grid.CellRect(8, 100);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.bottom(), grid.viewport()->height() - 1);
}

// The steps form one walk, so their order matters. A page is the number of whole rows on view:
// from row 2 it leads to 2 + page and back to 2, and the next page up stops at row 1. Home goes to
// column 1, since column 0 is fixed.
TEST_F(StringGridTest, KeyboardMovesAmongNonFixedCells)
{
    ShowActive();
    const int page = grid.VisibleRowCount();
    struct Step
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        Cell expected;
    };
    const Step steps[] = {
        {Qt::Key_Up, Qt::NoModifier, {1, 1}}, // stays below the caption row
        {Qt::Key_Left, Qt::NoModifier, {1, 1}},
        {Qt::Key_Down, Qt::NoModifier, {1, 2}},
        {Qt::Key_Right, Qt::NoModifier, {2, 2}},
        {Qt::Key_End, Qt::NoModifier, {8, 2}},
        {Qt::Key_Right, Qt::NoModifier, {8, 2}},
        {Qt::Key_Home, Qt::NoModifier, {1, 2}},
        {Qt::Key_PageDown, Qt::NoModifier, {1, 2 + page}},
        {Qt::Key_PageUp, Qt::NoModifier, {1, 2}},
        {Qt::Key_PageUp, Qt::NoModifier, {1, 1}},
        {Qt::Key_End, Qt::ControlModifier, {8, 100}},
        {Qt::Key_Down, Qt::NoModifier, {8, 100}},
        {Qt::Key_PageDown, Qt::NoModifier, {8, 100}},
        {Qt::Key_Home, Qt::ControlModifier, {1, 1}},
    };
    for (const Step &step : steps) {
        QTest::keyClick(&grid, static_cast<Qt::Key>(step.key), step.modifiers);
        EXPECT_EQ(Cell(grid.Col(), grid.Row()), step.expected) << QTest::toString(step.key);
        // Moving without Shift shrinks the selection to the current cell. The selection is a QRect
        // whose points are cells, with both corners included.
        EXPECT_EQ(grid.Selection(), QRect(QPoint(grid.Col(), grid.Row()), QPoint(grid.Col(), grid.Row())));
        EXPECT_FALSE(grid.CellRect(grid.Col(), grid.Row()).isEmpty()) << "current cell scrolled out of view";
    }
}

// Shift keeps the anchor at (1, 1) while the current cell moves on to (2, 2). The plain Down then
// starts a new selection at (2, 3).
TEST_F(StringGridTest, ShiftWithArrowsExtendsTheSelection)
{
    ShowActive();
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(grid.Selection(), QRect(QPoint(1, 1), QPoint(2, 2)));
    EXPECT_EQ(Cell(grid.Col(), grid.Row()), Cell(2, 2));
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.Selection(), QRect(QPoint(2, 3), QPoint(2, 3)));
}

TEST_F(StringGridTest, TypedCharactersReachKeyPressNavigationKeysDoNot)
{
    ShowActive();
    std::vector<int> typed;
    // Plain char may be signed, so the cast keeps characters above 127 from turning negative.
    grid.OnKeyPress = [&typed](TStringGrid *, char &key) { typed.push_back(static_cast<unsigned char>(key)); };
    QTest::keyClick(&grid, Qt::Key_Space);
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_A);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(typed, (std::vector<int>{32, 'a', 13}));
}

TEST_F(StringGridTest, PressTakesFocusAndMovesTheCurrentCellBeforeTheEvent)
{
    ShowActive();
    // Focus is taken away first, so that having it inside the handler can come only from the
    // press.
    grid.clearFocus();
    ASSERT_FALSE(grid.hasFocus());
    struct Seen
    {
        TMouseButton button;
        TShiftState shift;
        int x;
        int y;
        Cell current;
        bool focused;
    };
    std::vector<Seen> seen;
    grid.OnMouseDown = [&seen](TStringGrid *sender, TMouseButton button, TShiftState shift, int x, int y) {
        // The current cell and the focus are read inside the handler, which shows that both were
        // set before the event was raised.
        seen.push_back({button, shift, x, y, {sender->Col(), sender->Row()}, sender->hasFocus()});
    };
    const QPoint point = CentreOf(4, 3);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].button, TMouseButton::mbLeft);
    // The shift state names the pressed button along with the modifier keys.
    EXPECT_EQ(seen[0].shift, TShiftState{ssCtrl | ssLeft});
    EXPECT_EQ(QPoint(seen[0].x, seen[0].y), point);
    EXPECT_EQ(seen[0].current, Cell(4, 3));
    EXPECT_TRUE(seen[0].focused);

    // Right and middle presses report but leave the current cell alone.
    QTest::mousePress(grid.viewport(), Qt::RightButton, Qt::NoModifier, CentreOf(6, 6));
    QTest::mouseRelease(grid.viewport(), Qt::RightButton, Qt::NoModifier, CentreOf(6, 6));
    QTest::mousePress(grid.viewport(), Qt::MiddleButton, Qt::NoModifier, CentreOf(6, 6));
    QTest::mouseRelease(grid.viewport(), Qt::MiddleButton, Qt::NoModifier, CentreOf(6, 6));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].button, TMouseButton::mbRight);
    EXPECT_EQ(seen[1].shift, TShiftState{ssRight});
    EXPECT_EQ(seen[2].button, TMouseButton::mbMiddle);
    EXPECT_EQ(Cell(grid.Col(), grid.Row()), Cell(4, 3));

    // A press on a caption cell does not make it current.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(0, 5));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(0, 5));
    EXPECT_EQ(Cell(grid.Col(), grid.Row()), Cell(4, 3));
    // The press on the caption cell was still reported, as the fourth event.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(StringGridTest, SecondPressOfADoubleClickCarriesDouble)
{
    ShowActive();
    std::vector<TShiftState> shifts;
    grid.OnMouseDown = [&shifts](TStringGrid *, TMouseButton, TShiftState shift, int, int) { shifts.push_back(shift); };
    // Through the window, so that Qt itself turns the second press into a double click.
    QWindow *window = grid.windowHandle();
    // The click goes to the window, so the point is mapped from the viewport to the grid, which is
    // the top-level widget here.
    const QPoint point = grid.viewport()->mapTo(&grid, CentreOf(2, 2));
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(shifts.size(), 2u);
    // The first press of the pair is an ordinary one. Qt delivers the second as a double-click
    // event, which must reach OnMouseDown as well.
    EXPECT_FALSE(shifts[0] & ssDouble);
    EXPECT_TRUE(shifts[1] & ssDouble);
    EXPECT_TRUE(shifts[1] & ssLeft);
}

TEST_F(StringGridTest, DragSelectsARangeAnchoredAtThePress)
{
    ShowActive();
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(5, 4));
    QTest::mouseMove(grid.viewport(), CentreOf(3, 6));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(3, 6));
    // The corners are put in order: a drag from (5, 4) to (3, 6) selects columns 3 to 5 and rows 4
    // to 6. The current cell is where the drag ended, not a corner of the ordered rectangle.
    EXPECT_EQ(grid.Selection(), QRect(QPoint(3, 4), QPoint(5, 6)));
    EXPECT_EQ(Cell(grid.Col(), grid.Row()), Cell(3, 6));

    // A Shift press selects from the old anchor (5, 4), not from the current cell (3, 6), which
    // gives columns 5 to 7 and rows 2 to 4.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, CentreOf(7, 2));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, CentreOf(7, 2));
    EXPECT_EQ(grid.Selection(), QRect(QPoint(5, 2), QPoint(7, 4)));

    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(2, 2));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(2, 2));
    EXPECT_EQ(grid.Selection(), QRect(QPoint(2, 2), QPoint(2, 2)));
}

TEST_F(StringGridTest, RepaintDrawsOnlyTheCellsOfTheRepaintedArea)
{
    ShowActive();
    drawn.clear();
    // Unlike update(), repaint() paints before it returns, so drawn is already filled on the next
    // line.
    grid.viewport()->repaint(grid.CellRect(3, 5));
    EXPECT_EQ(DrawnCells(), (std::set<Cell>{{3, 5}}));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect, grid.CellRect(3, 5));

    drawn.clear();
    grid.viewport()->repaint(QRect(grid.CellRect(1, 1).topLeft(), grid.CellRect(2, 2).bottomRight()));
    EXPECT_EQ(DrawnCells(), (std::set<Cell>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
}

// The grid is at its largest row count and scrolled far down, so the number of cells drawn must
// depend on the view and not on the rows.
TEST_F(StringGridTest, FullRepaintDrawsEachVisibleCellOnceWithItsState)
{
    grid.SetRowCount(TStringGrid::MaxRowCount);
    ShowActive();
    grid.SetTopRow(500'000);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(2, 500'001));
    QTest::mouseMove(grid.viewport(), CentreOf(3, 500'002));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOf(3, 500'002));
    drawn.clear();
    grid.viewport()->repaint();

    // Here a row cut off at the bottom counts too, so the division rounds up: a height of 250
    // gives 270 / 21 = 12, the caption row included. VisibleRowCount counts whole rows only.
    const int rowsOnView = (grid.viewport()->height() + 20) / 21;
    const int colsOnView = 9;
    EXPECT_EQ(drawn.size(), static_cast<std::size_t>(rowsOnView * colsOnView));
    EXPECT_EQ(DrawnCells().size(), drawn.size());
    for (const DrawnCell &cell : drawn) {
        const bool fixed = cell.col == 0 || cell.row == 0;
        EXPECT_TRUE(cell.row == 0 || cell.row >= 500'000) << cell.row;
        EXPECT_EQ((cell.state & gdFixed) != 0, fixed);
        // The drag went from (2, 500'001) to (3, 500'002), so four cells are selected, and only
        // the one where it ended is focused.
        const bool selected = cell.col >= 2 && cell.col <= 3 && cell.row >= 500'001 && cell.row <= 500'002;
        EXPECT_EQ((cell.state & gdSelected) != 0, selected) << cell.col << "," << cell.row;
        EXPECT_EQ((cell.state & gdFocused) != 0, cell.col == 3 && cell.row == 500'002);
        EXPECT_EQ(cell.rect, grid.CellRect(cell.col, cell.row));
    }

    // Without keyboard focus no cell may carry the focus flag, even though the current cell is
    // unchanged.
    grid.clearFocus();
    drawn.clear();
    grid.viewport()->repaint();
    for (const DrawnCell &cell : drawn)
        EXPECT_FALSE(cell.state & gdFocused);
}

TEST_F(StringGridTest, WritingACellRepaintsOnlyThatCell)
{
    ShowActive();
    // Paints still pending from showing the window must be done before the record is cleared, or
    // they would count as cells repainted by the write.
    QApplication::processEvents();
    drawn.clear();
    grid.SetCells(2, 3, "x");
    // The write only schedules its repaint, which takes place while the events are processed.
    QApplication::processEvents();
    EXPECT_EQ(DrawnCells(), (std::set<Cell>{{2, 3}}));

    drawn.clear();
    grid.SetObjects(4, 5, 1);
    grid.SetObjects(5, 80, 1); // not on view: nothing to repaint
    QApplication::processEvents();
    EXPECT_EQ(DrawnCells(), (std::set<Cell>{{4, 5}}));
}

TEST_F(StringGridTest, WheelScrollsTheRowsAndKeepsTheCaptionRow)
{
    ShowActive();
    const QPoint point = CentreOf(2, 2);
    // An angle delta of -120 is one wheel notch towards the user.
    QWheelEvent wheel(point, grid.viewport()->mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &wheel);
    // The top row starts at 1 below the fixed row. With a setting of 3 lines, one notch makes it
    // 4.
    EXPECT_EQ(grid.TopRow(), 1 + QApplication::wheelScrollLines());
    EXPECT_EQ(grid.CellRect(1, 0), QRect(41, 0, 20, 20));
    EXPECT_EQ(grid.CellRect(1, grid.TopRow()), QRect(41, 21, 20, 20));
}
