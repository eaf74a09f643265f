// How many data rows the pattern may have, and the reading of that count from
// the text of its field. Shared by the "Apply" button and the first showing of
// the main window. Pure: no Qt, no window.
#pragma once

#include <cstdint>
#include <string_view>

// A million bytes: the grid's bound less its caption row. A larger count is
// applied as this one.
inline constexpr std::int32_t MaxRowsCount = 1'000'000;

// The text as a whole number (20 for any other text), kept at or below MaxRowsCount.
std::int32_t RowsCountFromText(std::string_view text);
