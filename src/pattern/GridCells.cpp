// The grid's check-box cells: drawing them and toggling them by mouse and space bar.
#include "app/FormMain.h"

void TfrmMain::GridDrawCell(TStringGrid *, int, int, const QRect &, TGridDrawState, QPainter &)
{
}

void TfrmMain::GridMouseDown(TStringGrid *, TMouseButton, TShiftState, int, int)
{
}

void TfrmMain::GridKeyPress(TStringGrid *, char &)
{
}
