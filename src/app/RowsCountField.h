// The row-count field: reads its text by the row-count rule and writes the
// count in use back, so the field always shows what was applied.
#pragma once

#include "pattern/RowsCount.h"

class QLineEdit;

std::int32_t ReadRowsCount(QLineEdit *edit);
