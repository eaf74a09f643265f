/*
 * Keeps a check box's marker and ticked state in one word per cell, and works out where the box
 * lies for drawing and for the mouse. The queries mask or shift that word, and the setters rebuild
 * it and store it whole. CheckBoxRect serves the hit test, so a change to it moves the clickable
 * area too.
 */
#include "app/Gridutils.h"

#include "ui/grid/Drawing.h"
#include "ui/grid/StringGrid.h"
#include "ui/window/SystemMetrics.h"

#include <cstdint>

namespace {

constexpr std::uint32_t MarkerMask = 0x0000FFFF;
constexpr std::uint32_t CheckedShift = 16;

std::uint32_t FlagWord(TStringGrid *grid, int col, int row)
{
    return static_cast<std::uint32_t>(grid->Objects(col, row));
}

} // namespace

bool IsCheckBoxCell(TStringGrid *grid, int col, int row)
{
    return (FlagWord(grid, col, row) & MarkerMask) != 0;
}

bool IsCellChecked(TStringGrid *grid, int col, int row)
{
    return (FlagWord(grid, col, row) >> CheckedShift) != 0;
}

void SetCellChecked(TStringGrid *grid, int col, int row, bool checked)
{
    const std::uint32_t word = (FlagWord(grid, col, row) & MarkerMask) | ((checked ? 1u : 0u) << CheckedShift);
    grid->SetObjects(col, row, word);
}

void SetCheckBoxCell(TStringGrid *grid, int col, int row, bool isCheckBox, bool checked)
{
    grid->SetObjects(col, row, isCheckBox ? 1u : 0u);
    // Reads back the marker just written, so this must come second.
    SetCellChecked(grid, col, row, checked);
}

std::uintptr_t CheckBoxSlot(bool checked)
{
    return 1u | ((checked ? 1u : 0u) << CheckedShift);
}

QRect CheckBoxRect(const QRect &cellRect)
{
    // With a 16 by 16 check mark and a cell at (50, 100) of height 20, the middle is 110 and the
    // box runs from x 52 to 68 and from y 100 to 126.
    const int cx = GetSystemMetrics(SM_CXMENUCHECK);
    const int cy = GetSystemMetrics(SM_CYMENUCHECK);
    const int top = cellRect.y();
    const int bottom = cellRect.y() + cellRect.height();
    const int mid = top + (bottom - top) / 2;
    const int boxLeft = cellRect.x() + 2;
    const int boxRight = cellRect.x() + 2 + cx;
    const int boxTop = mid - cy / 2 - 2;
    const int boxBottom = mid + cy;
    return QRect(boxLeft, boxTop, boxRight - boxLeft, boxBottom - boxTop);
}

bool MouseToCheckBox(TStringGrid *grid, int x, int y, int &col, int &row)
{
    grid->MouseToCell(x, y, col, row);
    const QRect box = CheckBoxRect(grid->CellRect(col, row));
    return PtInRect(box, QPoint(x, y)) != FALSE;
}
