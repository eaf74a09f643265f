// The pattern grid as a screen reader meets it: a table with the caption row and
// column as headers, each data cell a check box named by its row and bit, its
// state and its Toggle action. The events that announce focus and ticks go out
// only while an assistive tool listens, which the offscreen platform never has:
// the accessibility journey (tests/e2e) hears them over AT-SPI.
#include "support/PatternEditorFixture.h"

#include <QAccessible>
#include <QTest>

namespace {

class GridAccessibility : public PatternEditorFixture
{
protected:
    static QAccessibleInterface *Table() { return QAccessible::queryAccessibleInterface(frmMain->Grid); }
    static QAccessibleInterface *CellAt(int row, int column) { return Table()->tableInterface()->cellAt(row, column); }
};

TEST_F(GridAccessibility, IsATableOfNamedCheckBoxesWithTheCaptionsAsHeaders)
{
    QAccessibleInterface *table = Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), "Pattern");
    QAccessibleTableInterface *rows = table->tableInterface();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount(), 20);
    EXPECT_EQ(rows->columnCount(), 8);
    EXPECT_EQ(rows->columnDescription(0), "7");
    EXPECT_EQ(rows->rowDescription(19), "19");
    EXPECT_EQ(rows->cellAt(20, 0), nullptr);
    EXPECT_EQ(rows->cellAt(0, 8), nullptr);

    const struct
    {
        int row;
        int column;
        const char *name;
    } cells[] = {{0, 0, "row 0, bit 7"}, {3, 0, "row 3, bit 7"}, {3, 7, "row 3, bit 0"}, {19, 4, "row 19, bit 3"}};
    for (const auto &c : cells) {
        QAccessibleInterface *cell = rows->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->text(QAccessible::Name), c.name);
        EXPECT_EQ(cell->role(), QAccessible::CheckBox) << c.name;
        EXPECT_TRUE(cell->state().checkable) << c.name;
        EXPECT_FALSE(cell->state().checked) << c.name;
        EXPECT_EQ(cell->parent(), table);
        EXPECT_EQ(rows->cellAt(c.row, c.column), cell) << "one interface per cell";
        const int index = table->indexOfChild(cell);
        EXPECT_EQ(index, (c.row + 1) * 9 + c.column + 1) << c.name;
        EXPECT_EQ(table->child(index), cell);

        QAccessibleTableCellInterface *place = cell->tableCellInterface();
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->rowIndex(), c.row);
        EXPECT_EQ(place->columnIndex(), c.column);
        const QList<QAccessibleInterface *> columnHeaders = place->columnHeaderCells();
        ASSERT_EQ(columnHeaders.size(), 1);
        EXPECT_EQ(columnHeaders[0]->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(columnHeaders[0]->text(QAccessible::Name), QString::number(7 - c.column));
        const QList<QAccessibleInterface *> rowHeaders = place->rowHeaderCells();
        ASSERT_EQ(rowHeaders.size(), 1);
        EXPECT_EQ(rowHeaders[0]->role(), QAccessible::RowHeader);
        EXPECT_EQ(rowHeaders[0]->text(QAccessible::Name), QString::number(c.row));
        // The cell's place on the screen is where a press toggles it.
        const QRect onScreen = cell->rect();
        if (!onScreen.isEmpty()) {
            EXPECT_EQ(table->childAt(onScreen.center().x(), onScreen.center().y()), cell) << c.name;
        }
    }
}

TEST_F(GridAccessibility, TheCheckedStateFollowsTheSpaceBar)
{
    QTest::keyClick(frmMain->Grid, Qt::Key_Home, Qt::ControlModifier);
    QAccessibleInterface *cell = CellAt(0, 0);
    EXPECT_TRUE(cell->state().focused);
    TypeSpace();
    Repaint();
    EXPECT_TRUE(cell->state().checked);
    EXPECT_EQ(Pattern()[0], 0x80);
    TypeSpace();
    EXPECT_FALSE(cell->state().checked);
}

// Also a cell scrolled out of view: Toggle brings it in, so the repaint writes its bit.
TEST_F(GridAccessibility, ToggleTicksTheCellAsTheSpaceBarDoes)
{
    for (const int row : {2, 19}) {
        QAccessibleInterface *cell = CellAt(row, 7);
        QAccessibleActionInterface *actions = cell->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        Repaint();
        EXPECT_TRUE(cell->state().checked) << row;
        EXPECT_TRUE(BoxTicked(ColumnOfBit(0), row + 1)) << row;
        EXPECT_EQ(frmMain->Grid->Row(), row + 1) << "the toggled cell is current";
        EXPECT_EQ(frmMain->Grid->Col(), ColumnOfBit(0));
        EXPECT_EQ(Pattern()[static_cast<std::size_t>(row)], 0x01) << row;
        actions->doAction(QAccessibleActionInterface::toggleAction());
        Repaint();
        EXPECT_FALSE(cell->state().checked) << row;
        EXPECT_EQ(Pattern()[static_cast<std::size_t>(row)], 0x00) << row;
    }
    // Headers are no check boxes and offer no action.
    QAccessibleInterface *header = CellAt(0, 0)->tableCellInterface()->columnHeaderCells().value(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->actionInterface(), nullptr);
}

TEST_F(GridAccessibility, TheFocusedCellIsTheCurrentOne)
{
    QTest::keyClick(frmMain->Grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(frmMain->Grid, Qt::Key_Right);
    EXPECT_EQ(Table()->focusChild(), CellAt(0, 1));
    QTest::keyClick(frmMain->Grid, Qt::Key_Down);
    EXPECT_TRUE(CellAt(1, 1)->state().focused);
    EXPECT_FALSE(CellAt(0, 1)->state().focused);
    EXPECT_EQ(Table()->focusChild(), CellAt(1, 1));
}

TEST_F(GridAccessibility, AnotherRowCountIsReadAnew)
{
    ASSERT_NE(CellAt(19, 0), nullptr);
    Apply("3");
    EXPECT_EQ(Table()->tableInterface()->rowCount(), 3);
    EXPECT_EQ(CellAt(3, 0), nullptr);
    EXPECT_EQ(CellAt(2, 0)->text(QAccessible::Name), "row 2, bit 7");
    Apply("30");
    EXPECT_EQ(CellAt(19, 0)->text(QAccessible::Name), "row 19, bit 7");
    EXPECT_FALSE(CellAt(19, 0)->state().checked);
}

} // namespace
