// The pattern store's handlers: the row count and the bits, and the whole
// patterns the undo steps put back. The grid's cells are the master copy of
// every bit; the bytes follow them as the cells are painted, and a step that
// changes cells out of sight writes the bytes itself.
#include "app/FormMain.h"

#include "app/Gridutils.h"
#include "app/PatternUndo.h"
#include "app/RowsCountField.h"

#include <QLineEdit>
#include <QUndoStack>
#include <algorithm>
#include <climits>

void TfrmMain::btnSetRowsCountClick(QObject *)
{
    const std::int32_t count = ReadRowsCount(edRowsCount);
    undoStack->push(new ApplyCommand(*this, CapturePattern(false), count));
}

void TfrmMain::SetRowsCount(std::int32_t count)
{
    // Summed wide: the fixed row plus a count near the 32-bit limit must not
    // wrap. The grid holds its row count to its bound (MaxRowCount, the
    // pattern's MaxRowsCount and the caption row) and the bytes follow the grid.
    const std::int64_t rowCount = std::int64_t{Grid->FixedRows()} + count;
    Grid->SetRowCount(static_cast<int>(std::clamp<std::int64_t>(rowCount, 0, INT_MAX)));
    patternStore.Resize(static_cast<std::size_t>(Grid->RowCount() - Grid->FixedRows()));
    LayRows(nullptr);
}

void TfrmMain::LayRows(const std::vector<std::uint8_t> *bits)
{
    const int colCount = Grid->ColCount();
    const int fixedCols = Grid->FixedCols();
    for (int c = fixedCols; c < colCount; ++c)
        Grid->SetCells(c, 0, QString::number(colCount - fixedCols - c));

    const int fixedRows = Grid->FixedRows();
    const int rows = Grid->RowCount();
    for (int r = fixedRows; r < rows; ++r)
        Grid->SetCells(0, r, QString::number(r - fixedRows));

    for (int c = fixedCols; c < colCount; ++c) {
        const unsigned bit = static_cast<unsigned>(colCount - fixedCols - c);
        for (int r = fixedRows; r < rows; ++r) {
            const auto index = static_cast<std::size_t>(r - fixedRows);
            const bool ticked = bits && index < bits->size() && (((*bits)[index] >> bit) & 1u);
            Grid->SetCells(c, r, QString());
            SetCheckBoxCell(Grid, c, r, true, ticked);
        }
    }
}

void TfrmMain::SetPatternBit(std::int32_t rowIndex, std::uint8_t bitNumber, bool value)
{
    patternStore.SetBit(rowIndex, bitNumber, value);
}

PatternState TfrmMain::CapturePattern(bool withFile)
{
    PatternState state;
    state.rows = CompressRows(PatternBytes());
    if (withFile) {
        state.period = edStepPeriod->text();
        state.fileName = patternFileName;
    }
    return state;
}

void TfrmMain::ShowPatternState(const PatternState &state, bool restartPlayer)
{
    std::vector<std::uint8_t> bytes = UncompressRows(state.rows);
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), MaxRowsCount));
    Grid->SetRowCount(Grid->FixedRows() + count);
    LayRows(&bytes);
    edRowsCount->setText(QString::number(count));
    if (state.period)
        edStepPeriod->setText(*state.period);
    if (state.fileName)
        patternFileName = *state.fileName;
    {
        // The player sees the old pattern or the whole new one, and a new one from its first byte.
        ScopedLock<Mutex> guard(patternMutex);
        patternStore.Replace(std::move(bytes));
        if (restartPlayer)
            currentPosition = -1;
    }
    UpdateFileSection();
}

void TfrmMain::ApplyRowsCount(std::int32_t count)
{
    SetRowsCount(count);
    edRowsCount->setText(QString::number(std::min(count, MaxRowsCount)));
}

void TfrmMain::TogglePatternBox(int col, int row, bool setBit)
{
    const bool ticked = !IsCellChecked(Grid, col, row);
    SetCellChecked(Grid, col, row, ticked);
    if (setBit)
        SetPatternBit(row - Grid->FixedRows(), static_cast<std::uint8_t>(Grid->ColCount() - col - Grid->FixedCols()),
                      ticked);
}

std::vector<std::uint8_t> TfrmMain::PatternBytes()
{
    // A toggle's repaint may still be pending (a key pressed right after a tick).
    Grid->viewport()->repaint();
    return patternStore.Copy();
}
