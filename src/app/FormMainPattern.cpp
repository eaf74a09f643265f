// The pattern store's handlers: the row count and the bits. The grid's cells
// are the master copy of every bit; the bytes follow them as the cells are
// painted.
#include "app/FormMain.h"

#include "app/Gridutils.h"
#include "app/RowsCountField.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>

void TfrmMain::btnSetRowsCountClick(QObject *)
{
    SetRowsCount(ReadRowsCount(edRowsCount));
}

void TfrmMain::SetRowsCount(std::int32_t count)
{
    // Summed wide: the fixed row plus a count near the 32-bit limit must not
    // wrap. The grid holds its row count to its bound (MaxRowCount, the
    // pattern's MaxRowsCount and the caption row) and the bytes follow the grid.
    const std::int64_t rowCount = std::int64_t{Grid->FixedRows()} + count;
    Grid->SetRowCount(static_cast<int>(std::clamp<std::int64_t>(rowCount, 0, INT_MAX)));

    const int colCount = Grid->ColCount();
    const int fixedCols = Grid->FixedCols();
    for (int c = fixedCols; c < colCount; ++c)
        Grid->SetCells(c, 0, QString::number(colCount - fixedCols - c));

    const int fixedRows = Grid->FixedRows();
    const int rows = Grid->RowCount();
    patternStore.Resize(static_cast<std::size_t>(rows - fixedRows));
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
    patternStore.SetBit(rowIndex, bitNumber, value);
}
