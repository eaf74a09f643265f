/*
 * Reads a row count from text, capping it only from above.
 */
#include "pattern/RowsCount.h"

#include "common/IntegerText.h"

#include <algorithm>

std::int32_t RowsCountFromText(std::string_view text)
{
    return std::min(StrToIntDef(text, 20), MaxRowsCount);
}
