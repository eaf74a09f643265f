// How assistive technology sees a TStringGrid: a table whose fixed caption row
// and column are its column and row headers, and whose other cells are its
// cells (in table coordinates, counted from the first non-fixed cell). A cell's
// name, whether it is a check box and its ticked state come from the grid's
// OnAccessibleCell hook, its Toggle action goes to OnAccessibleToggle; without
// hooks a cell is named by its text. Every cell is identified by its grid
// column and row alone, so an interface handed out once stays true to its
// cell for as long as the cell exists. GUI thread only.
#pragma once

class TStringGrid;

// Registers the grid's interface factory with Qt; the grid calls it once, at
// the first grid made. Further calls do nothing.
void InstallStringGridAccessibility();

// What the grid tells assistive technology. Each does nothing unless an
// assistive tool is listening.
// The current cell moved (or the grid took the focus): the cell has the focus.
void AnnounceCurrentCell(TStringGrid *grid);
// A cell's flag slot changed, which may tick or untick its box.
void AnnounceCellChanged(TStringGrid *grid, int col, int row);
// Columns, rows or fixed counts changed: the table is read anew.
void AnnounceLayoutChanged(TStringGrid *grid);
