// Ticking and unticking boxes with real mouse presses and the space bar, and
// the pattern bytes following the boxes when the grid repaints them.
#include "app/Gridutils.h"
#include "support/PatternEditorFixture.h"
#include "ui/window/SystemColors.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace {

using GridCells = PatternEditorFixture;

// Row 0 and column 0 hold captions, so grid row r stands for pattern byte r - 1 and column c for
// bit 8 - c: column 1 is bit 7, column 8 is bit 0. A cell's Objects value is 0 for a caption and 1
// for an unticked box; a ticked one holds 0x10001. The 20 bytes of the pattern thus need 21 rows,
// and the tests below convert between the two countings all the time.
TEST_F(GridCells, DefaultStartShowsCaptionsAndTwentyZeroBytes)
{
    TStringGrid *grid = frmMain->Grid;
    EXPECT_EQ(grid->ColCount(), 9);
    EXPECT_EQ(grid->RowCount(), 21);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->ColWidths(0), 40);
    EXPECT_TRUE(grid->Cells(0, 0).isEmpty());
    for (int col = 1; col <= 8; ++col)
        EXPECT_EQ(grid->Cells(col, 0), QString::number(8 - col));
    for (int row = 1; row <= 20; ++row)
        EXPECT_EQ(grid->Cells(0, row), QString::number(row - 1));
    for (int col = 0; col < 9; ++col)
        for (int row = 0; row < 21; ++row) {
            const bool data = col > 0 && row > 0;
            EXPECT_EQ(grid->Objects(col, row), data ? 1u : 0u) << col << "," << row;
        }
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0));
}

TEST_F(GridCells, TickingABoxSetsItsBitAtTheRepaint)
{
    struct Case
    {
        std::vector<int> bits;
        std::uint8_t byte;
    };
    const Case cases[] = {{{7}, 0x80}, {{0}, 0x01}, {{7, 6, 5, 4, 3, 2, 1, 0}, 0xFF}};
    for (const Case &c : cases) {
        // Applying the row count again gives each case an empty pattern. The second case expects
        // 0x01 alone, so the tick on bit 7 from the first must be gone by then.
        Apply("20");
        Repaint();
        for (const int bit : c.bits) {
            Press(BoxCentre(ColumnOfBit(bit), 1));
            EXPECT_TRUE(BoxTicked(ColumnOfBit(bit), 1));
        }
        EXPECT_EQ(Pattern()[0], 0) << "the byte changes only when the cell is painted";
        Repaint();
        EXPECT_EQ(Pattern()[0], c.byte);
        EXPECT_EQ(Pattern()[1], 0);
    }
}

TEST_F(GridCells, UntickingOneBoxClearsOnlyItsBit)
{
    // Bits 0, 1 and 3 give 1 + 2 + 8 = 0x0B. Clearing bit 3 takes away 8 and leaves 0x03, which
    // shows that the neighbouring bits survive.
    for (const int bit : {0, 1, 3})
        Press(BoxCentre(ColumnOfBit(bit), 1));
    Repaint();
    ASSERT_EQ(Pattern()[0], 0x0B);
    Press(BoxCentre(ColumnOfBit(3), 1));
    EXPECT_EQ(Pattern()[0], 0x0B);
    Repaint();
    EXPECT_EQ(Pattern()[0], 0x03);
}

TEST_F(GridCells, SpaceTogglesTheCurrentCellOnly)
{
    TStringGrid *grid = frmMain->Grid;
    // A range from bit 7 to bit 5 over data rows 2 and 3, ending on bit 5 of row 3.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(1, 3) + QPoint(8, 0));
    // The points lie 8 pixels right of the box centres, past the box's right edge but still in the
    // cell, so the drag selects cells without ticking one.
    QTest::mouseMove(grid->viewport(), BoxCentre(3, 4) + QPoint(8, 0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(3, 4) + QPoint(8, 0));
    // The points are column first, then row: columns 1 to 3 over grid rows 3 and 4, which are data
    // rows 2 and 3. The drag ends on column 3 of row 4, and that becomes the current cell.
    ASSERT_EQ(grid->Selection(), QRect(QPoint(1, 3), QPoint(3, 4)));
    Repaint();
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0)) << "presses right of the boxes toggle nothing";

    TypeSpace();
    EXPECT_TRUE(BoxTicked(3, 4));
    Repaint();
    std::vector<std::uint8_t> expected(20, 0);
    // Grid row 4 is byte 3 and column 3 is bit 5, hence 0x20. The other five selected cells stay
    // unticked.
    expected[3] = 0x20;
    EXPECT_EQ(Pattern(), expected);

    // Holding the bar down toggles again with every key repeat.
    for (const bool ticked : {false, true, false, true}) {
        // The last argument marks the event as an auto-repeat. Four repeats on a ticked box end
        // with it ticked again, so the expected pattern still holds after the next repaint.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(grid, &repeat);
        EXPECT_EQ(BoxTicked(3, 4), ticked);
    }
    // Other keys leave the boxes alone.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_X, Qt::Key_1})
        QTest::keyClick(frmMain->windowHandle(), key);
    Repaint();
    EXPECT_EQ(Pattern(), expected);

    QTest::keyClick(frmMain->windowHandle(), Qt::Key_Down);
    TypeSpace();
    Repaint();
    EXPECT_TRUE(BoxTicked(3, 5));
    expected[4] = 0x20;
    EXPECT_EQ(Pattern(), expected);
}

TEST_F(GridCells, OnlyTheBoxRectangleTogglesAndThePressStillMovesTheCurrentCell)
{
    TStringGrid *grid = frmMain->Grid;
    const QRect cell = grid->CellRect(4, 2);
    ASSERT_EQ(cell.height(), 20);
    // With a 13-pixel check mark the box spans 2 .. 15 across and 2 .. 23 down.
    struct Probe
    {
        QPoint offset;
        bool toggles;
    };
    // The right edge is exclusive: x = 14 toggles and x = 15 does not. The box is taller than the
    // 20-pixel cell, so y = 19, the cell's last line, still toggles.
    const Probe probes[] = {
        {{0, 10}, false},  {{1, 10}, false},  // the 2 pixels left of the box
        {{15, 10}, false}, {{19, 10}, false}, // right of the box
        {{8, 0}, false},   {{8, 1}, false},   // the top 2 pixels
        {{2, 2}, true},    {{14, 19}, true},  {{8, 10}, true},
    };
    for (const Probe &probe : probes) {
        // The current cell is moved away before each press; otherwise the check of column 4 and
        // row 2 would pass on the position left by the previous probe.
        grid->SetCol(1);
        grid->SetRow(1);
        // The box is not reset between probes, so a toggle is judged against its state just before
        // the press. The three probes that hit leave it ticked, unticked and ticked.
        const bool before = BoxTicked(4, 2);
        Press(cell.topLeft() + probe.offset);
        EXPECT_EQ(BoxTicked(4, 2) != before, probe.toggles) << probe.offset.x() << "," << probe.offset.y();
        EXPECT_EQ(grid->Col(), 4);
        EXPECT_EQ(grid->Row(), 2);
    }
}

TEST_F(GridCells, BoxReachingIntoTheNextRowDoesNotToggleFromThere)
{
    TStringGrid *grid = frmMain->Grid;
    // The box of row 2 reaches 3 pixels below its cell; those pixels are row 3's top.
    const QRect below = grid->CellRect(4, 3);
    // One pixel into row 3 is inside the part of row 2's box that spills over, but above row 3's
    // own box, which begins 2 pixels down. Neither may toggle.
    Press(below.topLeft() + QPoint(8, 1));
    EXPECT_FALSE(BoxTicked(4, 2));
    EXPECT_FALSE(BoxTicked(4, 3));
}

TEST_F(GridCells, RightAndMiddlePressesNeverToggle)
{
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        Press(BoxCentre(2, 2), button);
        EXPECT_FALSE(BoxTicked(2, 2));
    }
}

TEST_F(GridCells, ModifiersDoNotChangeAPress)
{
    // Each modifier gets a column of its own, because a second press on the same box would untick
    // it.
    int col = 1;
    for (const Qt::KeyboardModifiers modifiers : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        Press(BoxCentre(col, 2), Qt::LeftButton, modifiers);
        EXPECT_TRUE(BoxTicked(col, 2)) << modifiers;
        ++col;
    }
}

TEST_F(GridCells, DoubleClickTogglesTwice)
{
    TStringGrid *grid = frmMain->Grid;
    // The second press of a double click toggles on its own...
    Press(BoxCentre(2, 2));
    // Sent to the viewport, this is the double-click event alone. It unticks the box that the
    // press before it had ticked, so the grid must treat that event as a press.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(2, 2));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(2, 2));
    EXPECT_FALSE(BoxTicked(2, 2));

    // ...so a quick double click, as the window system delivers it, leaves the box as it was.
    const QPoint point = grid->viewport()->mapTo(frmMain, BoxCentre(5, 3));
    QTest::mouseDClick(frmMain->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_FALSE(BoxTicked(5, 3));
    QTest::mouseClick(frmMain->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_TRUE(BoxTicked(5, 3)) << "the point is on the box";
}

TEST_F(GridCells, CaptionCellsNeverToggle)
{
    TStringGrid *grid = frmMain->Grid;
    for (const QPoint point : {BoxCentre(0, 3), BoxCentre(3, 0), BoxCentre(0, 0)})
        Press(point);
    grid->SetCol(1);
    grid->SetRow(1);
    // One index serves both caption strips: row 0 across its nine columns, and column 0 down rows
    // 1 to 9.
    for (int col = 0; col < 9; ++col) {
        EXPECT_EQ(grid->Objects(col, 0), 0u);
        EXPECT_EQ(grid->Objects(0, col + 1), 0u);
    }
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0));
}

TEST_F(GridCells, CaptionCellsAreRaisedOnTheButtonFace)
{
    TStringGrid *grid = frmMain->Grid;
    const QImage image = grid->viewport()->grab().toImage();
    for (const QRect cell : {grid->CellRect(0, 3), grid->CellRect(4, 0)}) {
        // The last pixel inside the cell, hence the - 1. A raised edge is light at the top left
        // and dark at the bottom right, and these two corners tell it from a flat or sunken one.
        const QPoint far = cell.topLeft() + QPoint(cell.width() - 1, cell.height() - 1);
        EXPECT_EQ(image.pixel(cell.topLeft()), clBtnHighlight().rgb());
        EXPECT_EQ(image.pixel(far), clBtnShadow().rgb());
        EXPECT_EQ(image.pixel(cell.topLeft() + QPoint(cell.width() - 3, 2)), grid->FixedColor().rgb());
    }
    const QRect data = grid->CellRect(4, 3);
    EXPECT_EQ(image.pixel(data.topLeft() + QPoint(data.width() - 2, 1)), grid->Color().rgb());
}

TEST_F(GridCells, RepaintRewritesEveryVisibleBitFromItsBox)
{
    TStringGrid *grid = frmMain->Grid;
    // Ticks set behind the grid's back reach the bytes only when painted.
    const std::pair<int, int> ticks[] = {{1, 1}, {8, 1}, {4, 2}, {2, 5}, {3, 5}};
    for (const auto &[col, row] : ticks)
        grid->SetObjects(col, row, 0x10001);
    SetCellChecked(grid, 6, 40, true); // not a row of this pattern: ignored by the grid
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0));
    // repaint() paints before it returns, where update() would only queue the painting, so the
    // bytes can be read on the next line.
    grid->viewport()->repaint();

    const std::vector<std::uint8_t> bytes = Pattern();
    // Only rows on view are compared, since a row that is not painted does not have its byte
    // rewritten.
    for (int row = grid->TopRow(); row < grid->TopRow() + grid->VisibleRowCount(); ++row) {
        std::uint8_t shown = 0;
        for (int col = 1; col <= 8; ++col)
            if (BoxTicked(col, row))
                shown |= static_cast<std::uint8_t>(1u << (8 - col));
        EXPECT_EQ(bytes[static_cast<std::size_t>(row - 1)], shown) << row;
    }
    EXPECT_EQ(bytes[0], 0x81);
    EXPECT_EQ(bytes[4], 0x60);
}

TEST_F(GridCells, SelectedCellsLookLikeOthersOnlyTheFocusedCellIsMarked)
{
    TStringGrid *grid = frmMain->Grid;
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(1, 2) + QPoint(8, 0));
    QTest::mouseMove(grid->viewport(), BoxCentre(3, 3) + QPoint(8, 0));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, BoxCentre(3, 3) + QPoint(8, 0));
    Repaint();
    const QImage image = grid->viewport()->grab().toImage();
    // Cuts one cell out of the grabbed picture, so two cells can be compared pixel by pixel.
    // Column 6 lies outside the selected columns 1 to 3, and the cells compared share a row and
    // are all unticked, so selection or focus is the only difference left.
    const auto cellImage = [&](int col, int row) { return image.copy(grid->CellRect(col, row)); };
    // Compared with unselected cells of the same rows, all of them wholly on view.
    ASSERT_GE(grid->VisibleRowCount(), 3);
    EXPECT_EQ(cellImage(1, 2), cellImage(6, 2)) << "a selected cell";
    EXPECT_EQ(cellImage(2, 3), cellImage(6, 3)) << "a selected cell";
    EXPECT_NE(cellImage(3, 3), cellImage(6, 3)) << "the focused current cell";

    // Without the focus the current cell must lose its mark as well and look like column 6 of the
    // same row.
    grid->clearFocus();
    Repaint();
    const QImage unfocused = grid->viewport()->grab().toImage();
    EXPECT_EQ(unfocused.copy(grid->CellRect(3, 3)), unfocused.copy(grid->CellRect(6, 3)));
}

} // namespace
