// The grid's check-box cells: drawing them and toggling them by mouse, space
// bar and an assistive tool's Toggle. Each toggle is an undo step, which changes the cell and its pattern bit;
// the repaint copies the cell's state into its byte as well.
#include "app/FormMain.h"

#include "app/Gridutils.h"
#include "ui/grid/Drawing.h"
#include "ui/window/SystemColors.h"

#include <QPainter>

namespace {

// Raised one-pixel frame on the cell's edge: light left and top, dark right and bottom.
void DrawRaisedFrame(QPainter &canvas, const QRect &rect)
{
    const int right = rect.x() + rect.width() - 1;
    const int bottom = rect.y() + rect.height() - 1;
    canvas.fillRect(rect.x(), rect.y(), 1, rect.height(), clBtnHighlight());
    canvas.fillRect(rect.x(), rect.y(), rect.width(), 1, clBtnHighlight());
    canvas.fillRect(right, rect.y(), 1, rect.height(), clBtnShadow());
    canvas.fillRect(rect.x(), bottom, rect.width(), 1, clBtnShadow());
}

} // namespace

void TfrmMain::GridDrawCell(TStringGrid *, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                            QPainter &Canvas)
{
    Canvas.setFont(Grid->font());
    const QString text = Grid->Cells(ACol, ARow);
    QRect textRect = Rect;

    QColor fontColor;
    if (State & gdFixed) {
        fontColor = clBtnText();
        Canvas.fillRect(Rect, Grid->FixedColor());
        DrawRaisedFrame(Canvas, Rect);
    } else {
        fontColor = Grid->palette().color(QPalette::Text);
        Canvas.fillRect(Rect, Grid->Color());
    }

    if (State & gdFocused)
        DrawFocusRect(Canvas, textRect);

    if (IsCheckBoxCell(Grid, ACol, ARow)) {
        const bool checked = IsCellChecked(Grid, ACol, ARow);
        SetPatternBit(ARow - Grid->FixedRows(), static_cast<std::uint8_t>(Grid->ColCount() - ACol - Grid->FixedCols()),
                      checked);
        const QRect box = CheckBoxRect(Rect);
        DrawFrameControl(Canvas, box, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0));
        textRect.setLeft(box.x() + box.width());
    }

    textRect.setLeft(textRect.left() + 2);
    textRect.setTop(textRect.top() + 2);
    Canvas.setPen(fontColor);
    DrawTextA(Canvas, text, textRect, DT_SINGLELINE | DT_VCENTER);
}

void TfrmMain::GridMouseDown(TStringGrid *, TMouseButton Button, TShiftState, int X, int Y)
{
    if (Button != TMouseButton::mbLeft)
        return;
    int col;
    int row;
    if (!MouseToCheckBox(Grid, X, Y, col, row))
        return;
    TickBox(col, row);
}

void TfrmMain::GridKeyPress(TStringGrid *, char &Key)
{
    if (Key != ' ')
        return;
    const int col = Grid->Col();
    const int row = Grid->Row();
    TickBox(col, row);
}

TStringGrid::AccessibleCell TfrmMain::GridAccessibleCell(int ACol, int ARow) const
{
    // Named as the captions number them: the byte's index and the bit.
    const int bit = Grid->ColCount() - ACol - Grid->FixedCols();
    TStringGrid::AccessibleCell cell;
    cell.name = QStringLiteral("row %1, bit %2").arg(ARow - Grid->FixedRows()).arg(bit);
    cell.checkBox = IsCheckBoxCell(Grid, ACol, ARow);
    cell.checked = IsCellChecked(Grid, ACol, ARow);
    return cell;
}

void TfrmMain::GridAccessibleToggle(int ACol, int ARow)
{
    if (!IsCheckBoxCell(Grid, ACol, ARow))
        return;
    // As a press on the box: the cell becomes current and comes into view, so
    // it is painted and its bit reaches the pattern even if it was scrolled away.
    Grid->SetCol(ACol);
    Grid->SetRow(ARow);
    TickBox(ACol, ARow);
}
