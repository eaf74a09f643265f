// Gridutils: turns cells of a TStringGrid into check boxes. Each cell's flag
// slot holds a plain 32-bit word (never an object): the low half non-zero marks
// a check box, the high half non-zero means ticked. A plain cell holds 0, an
// unticked box 1, a ticked one 0x10001. Writing a slot makes the grid repaint
// that cell. Owns no state of its own; it touches only the slots it is asked to.
#pragma once

#include <QRect>
#include <cstdint>

class TStringGrid;

bool IsCheckBoxCell(TStringGrid *grid, int col, int row);
// Reads the high half alone, whatever the marker says.
bool IsCellChecked(TStringGrid *grid, int col, int row);
// Keeps the marker and writes the ticked half.
void SetCellChecked(TStringGrid *grid, int col, int row, bool checked);
// Two writes of the slot: the marker with an empty ticked half, then the ticked state.
void SetCheckBoxCell(TStringGrid *grid, int col, int row, bool isCheckBox, bool checked);
// The slot of a check box, for writing many cells at once.
std::uintptr_t CheckBoxSlot(bool checked);

// The box drawn in a cell and hit by the mouse: 2 pixels in from the cell's left
// edge, a menu check mark wide, and from 2 pixels above the check mark's upper
// half to a check mark below the cell's middle, so it may reach below the cell.
QRect CheckBoxRect(const QRect &cellRect);

// Finds the cell under the point (col and row are written in every case) and
// tells whether the point lies on that cell's box (left and top edges inside,
// right and bottom edges outside).
bool MouseToCheckBox(TStringGrid *grid, int x, int y, int &col, int &row);
