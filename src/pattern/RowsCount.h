// How many data rows the pattern may have, and the reading of that count from
// its edit field. Shared by the "Apply" button and the first showing of the
// main window; touches nothing but the field it is given.
#pragma once

#include "platform/grid/StringGrid.h"

#include <cstdint>

class QLineEdit;

// The grid's bound less its caption row: a million bytes. A larger count is
// applied as this one, and the edit field shows it.
inline constexpr std::int32_t MaxRowsCount = TStringGrid::MaxRowCount - 1;

// Reads the field as a whole number (20 for any other text), keeps it at or
// below MaxRowsCount and writes the count in use back as decimal text.
std::int32_t ReadRowsCount(QLineEdit *edit);
