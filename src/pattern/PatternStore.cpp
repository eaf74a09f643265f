// The pattern bytes and the row count: the main window's pattern-store operations.
// The grid's cells are the master copy of every bit; the bytes follow them as
// the cells are painted. The lock is held only while a byte or the whole
// sequence changes, never across grid calls.
#include "app/FormMain.h"

#include "pattern/Gridutils.h"
#include "pattern/RowsCount.h"

#include <QLineEdit>
#include <algorithm>

void TfrmMain::btnSetRowsCountClick(QObject *)
{
    SetRowsCount(ReadRowsCount(edRowsCount));
}

void TfrmMain::SetRowsCount(std::int32_t count)
{
    // Summed wide: the fixed row plus a count near the 32-bit limit must not wrap.
    count = std::min(count, MaxRowsCount);
    const std::int64_t rowCount = std::int64_t{Grid->FixedRows()} + count;
    Grid->SetRowCount(static_cast<int>(std::max<std::int64_t>(rowCount, 0)));

    const int colCount = Grid->ColCount();
    const int fixedCols = Grid->FixedCols();
    for (int c = fixedCols; c < colCount; ++c)
        Grid->SetCells(c, 0, QString::number(colCount - fixedCols - c));

    const int fixedRows = Grid->FixedRows();
    const int rows = Grid->RowCount();
    // Built outside the lock and swapped in: the player sees the old bytes or
    // all of the new ones, and the old block is freed after the lock is left.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rows - fixedRows), 0);
    {
        ScopedLock<Mutex> lock(patternMutex);
        pattern.swap(bytes);
    }
    for (int r = fixedRows; r < rows; ++r)
        Grid->SetCells(0, r, QString::number(r - fixedRows));

    for (int c = fixedCols; c < colCount; ++c) {
        for (int r = fixedRows; r < rows; ++r) {
            Grid->SetCells(c, r, QString());
            SetCheckBoxCell(Grid, c, r, true, false);
        }
    }
}

void TfrmMain::SetPatternBit(std::int32_t rowIndex, std::uint8_t bitNumber, bool value)
{
    ScopedLock<Mutex> lock(patternMutex);
    std::uint8_t &byte = pattern[static_cast<std::size_t>(rowIndex)];
    if (value)
        byte |= static_cast<std::uint8_t>(1u << bitNumber);
    else
        byte &= static_cast<std::uint8_t>(~(1u << bitNumber));
}
