// The pattern bytes and the row count: the main window's pattern-store operations.
#include "app/FormMain.h"

void TfrmMain::btnSetRowsCountClick(QObject *)
{
}

void TfrmMain::SetRowsCount(std::int32_t)
{
}

void TfrmMain::SetPatternBit(std::int32_t, std::uint8_t, bool)
{
}
