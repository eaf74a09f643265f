// The compact cell storage behind the string grid: texts and flag slots keep
// their cells through every kind of resize, and cells never written read empty.
#include "ui/grid/GridCellStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// Cell (8, 999) is the last one of 9 columns and 1000 rows. Writing (3, 7) must not show in the
// next row or the next column.
TEST(GridCellStore, CellsReadEmptyUntilWritten)
{
    GridCellStore store;
    store.Resize(9, 1000);
    EXPECT_EQ(store.Slot(8, 999), 0u);
    EXPECT_TRUE(store.Text(8, 999).isEmpty());
    store.SetSlot(3, 7, 0x10001);
    store.SetText(3, 7, "x");
    EXPECT_EQ(store.Slot(3, 7), 0x10001u);
    EXPECT_EQ(store.Text(3, 7), "x");
    EXPECT_EQ(store.Slot(3, 8), 0u);
    EXPECT_EQ(store.Slot(4, 7), 0u);
}

// Column 2 is one past the end and row -1 one before the start. Such writes are dropped, and such
// reads give 0 or an empty text.
TEST(GridCellStore, OutOfRangeIsIgnored)
{
    GridCellStore store;
    store.Resize(2, 2);
    store.SetSlot(2, 0, 5);
    store.SetText(0, -1, "x");
    EXPECT_EQ(store.Slot(2, 0), 0u);
    EXPECT_TRUE(store.Text(0, -1).isEmpty());
}

TEST(GridCellStore, RemovedRowsComeBackEmpty)
{
    // Once with a sparse column, once with a column dense enough to be kept as an array.
    for (const int written : {3, 500}) {
        GridCellStore store;
        store.Resize(3, 1000);
        for (int row = 0; row < written; ++row) {
            store.SetText(0, row, QString::number(row));
            store.SetSlot(1, row, 1);
        }
        // Rows 0 and 1 stay. Row 2 was written in both rounds, so its content has to be discarded
        // here, or growing back would show it again.
        store.Resize(3, 2);
        store.Resize(3, 1000);
        EXPECT_EQ(store.Text(0, 1), "1") << written;
        EXPECT_EQ(store.Slot(1, 1), 1u) << written;
        EXPECT_TRUE(store.Text(0, 2).isEmpty()) << written;
        EXPECT_EQ(store.Slot(1, 2), 0u) << written;
    }
}

TEST(GridCellStore, DenseColumnKeepsEveryTextAndClearsWithEmptyText)
{
    GridCellStore store;
    store.Resize(2, 10'000);
    for (int row = 0; row < 10'000; ++row)
        store.SetText(0, row, QString::number(row));
    // An empty text clears the cell, and the neighbours in the dense column must keep theirs.
    store.SetText(0, 5, QString());
    store.SetText(0, 6, QString(100, QChar(0x00E9)));
    EXPECT_EQ(store.Text(0, 9'999), "9999");
    EXPECT_TRUE(store.Text(0, 5).isEmpty());
    EXPECT_EQ(store.Text(0, 6), QString(100, QChar(0x00E9)));
    EXPECT_TRUE(store.Text(1, 9'999).isEmpty());
}

// In a flat array indexed by row * columns + column, cell (2, 3) would move from 11 to 17 when 3
// columns become 5. A cell must therefore be found by its column and row whatever the count.
TEST(GridCellStore, ColumnChangeKeepsCellsInPlace)
{
    GridCellStore store;
    store.Resize(3, 4);
    store.SetSlot(2, 3, 7);
    store.SetSlot(0, 1, 9);
    store.SetText(1, 2, "b");
    store.Resize(5, 4);
    EXPECT_EQ(store.Slot(2, 3), 7u);
    EXPECT_EQ(store.Slot(0, 1), 9u);
    EXPECT_EQ(store.Slot(4, 3), 0u);
    EXPECT_EQ(store.Text(1, 2), "b");
    // Column 2 is cut off, so its slot reads 0 once the column is back, while column 0 keeps its
    // 9.
    store.Resize(2, 4);
    store.Resize(3, 4);
    EXPECT_EQ(store.Slot(2, 3), 0u);
    EXPECT_EQ(store.Slot(0, 1), 9u);
}

// The values lie at the top of the 32-bit range and at the top of the pointer range. Each must
// survive a change of the column count, and a small value written over it must leave nothing of
// the large one behind.
TEST(GridCellStore, SlotKeepsAFullPointerSizedValue)
{
    const std::uintptr_t values[] = {std::numeric_limits<std::uint32_t>::max() - 1,
                                     std::numeric_limits<std::uint32_t>::max(),
                                     std::numeric_limits<std::uintptr_t>::max()};
    for (const std::uintptr_t value : values) {
        GridCellStore store;
        store.Resize(3, 3);
        store.SetSlot(1, 1, value);
        EXPECT_EQ(store.Slot(1, 1), value);
        store.Resize(4, 3);
        EXPECT_EQ(store.Slot(1, 1), value);
        store.SetSlot(1, 1, 2);
        EXPECT_EQ(store.Slot(1, 1), 2u);
    }
}

// NumberRows takes the column and the first numbered row, and a cell reads as its row minus that
// first row: 999,999 - 1 gives "999998". Rows above the first one read empty.
TEST(GridCellStore, NumberedColumnReadsEachRowsNumberUnlessItHasTextOfItsOwn)
{
    GridCellStore store;
    store.Resize(3, 1'000'000);
    store.NumberRows(0, 1); // a caption row above the numbers
    EXPECT_EQ(store.Text(0, 0), "");
    EXPECT_EQ(store.Text(0, 1), "0");
    EXPECT_EQ(store.Text(0, 999'999), "999998");
    EXPECT_EQ(store.Text(1, 5), ""); // only that column
    store.SetText(0, 2, "x");
    EXPECT_EQ(store.Text(0, 2), "x");
    // Writing an empty text removes the cell's own text, so the number shows through again: 2 - 1
    // = 1.
    store.SetText(0, 2, "");
    EXPECT_EQ(store.Text(0, 2), "1");
    // The caption row taken away: the numbers start at the top.
    store.NumberRows(0, 0);
    EXPECT_EQ(store.Text(0, 0), "0");
    // Rows gone read empty, numbered or not.
    store.Resize(3, 10);
    EXPECT_EQ(store.Text(0, 10), "");
    // Column -1 turns the numbering off.
    store.NumberRows(-1, 0);
    EXPECT_EQ(store.Text(0, 3), "");
}
