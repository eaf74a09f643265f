// Placeholder grid: stores cells and paints through the draw-cell event; the
// full grid (scrolling, selection, navigation, scale) replaces it.
#include "platform/StringGrid.h"

#include <QPainter>
#include <QPaintEvent>
#include <map>

// The grid's whole state apart from the event handlers. The maps hold only what was written, so a
// million-row grid costs memory just for the cells in use.
struct TStringGrid::Impl
{
    int colCount = 5, rowCount = 5, fixedCols = 1, fixedRows = 1;
    int defaultColWidth = 64, defaultRowHeight = 24;
    std::map<int, int> colWidths;
    std::map<std::pair<int, int>, QString> texts;
    std::map<std::pair<int, int>, std::uintptr_t> objects;
    QColor color = Qt::white, fixedColor = Qt::lightGray;
    bool defaultDrawing = true;
    int col = 1, row = 1;
};

TStringGrid::TStringGrid(QWidget *parent) : QAbstractScrollArea(parent), d(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr must see the full type to delete it.
TStringGrid::~TStringGrid() = default;

int TStringGrid::ColCount() const { return d->colCount; }
void TStringGrid::SetColCount(int count) { d->colCount = count; viewport()->update(); }
int TStringGrid::RowCount() const { return d->rowCount; }
void TStringGrid::SetRowCount(int count)
{
    count = std::clamp(count, 1, MaxRowCount);
    // Leaves at least one row below the fixed ones: with one fixed row, a count of 1 turns
    // fixedRows into 0.
    if (count <= d->fixedRows)
        d->fixedRows = count - 1;
    d->rowCount = count;
    viewport()->update();
}
int TStringGrid::FixedCols() const { return d->fixedCols; }
void TStringGrid::SetFixedCols(int count) { d->fixedCols = count; }
int TStringGrid::FixedRows() const { return d->fixedRows; }
void TStringGrid::SetFixedRows(int count) { d->fixedRows = count; }
int TStringGrid::DefaultColWidth() const { return d->defaultColWidth; }
void TStringGrid::SetDefaultColWidth(int width) { d->defaultColWidth = width; }
int TStringGrid::DefaultRowHeight() const { return d->defaultRowHeight; }
void TStringGrid::SetDefaultRowHeight(int height) { d->defaultRowHeight = height; }
// A column never given its own width follows the default, including later changes of it.
int TStringGrid::ColWidths(int col) const
{
    const auto it = d->colWidths.find(col);
    return it == d->colWidths.end() ? d->defaultColWidth : it->second;
}
void TStringGrid::SetColWidths(int col, int width) { d->colWidths[col] = width; }
QString TStringGrid::Cells(int col, int row) const
{
    const auto it = d->texts.find({col, row});
    return it == d->texts.end() ? QString() : it->second;
}
void TStringGrid::SetCells(int col, int row, const QString &text) { d->texts[{col, row}] = text; viewport()->update(); }
std::uintptr_t TStringGrid::Objects(int col, int row) const
{
    // Looks up with find, since operator[] would add an entry for each cell merely read.
    const auto it = d->objects.find({col, row});
    return it == d->objects.end() ? 0 : it->second;
}
void TStringGrid::SetObjects(int col, int row, std::uintptr_t value) { d->objects[{col, row}] = value; viewport()->update(); }
QColor TStringGrid::Color() const { return d->color; }
void TStringGrid::SetColor(const QColor &color) { d->color = color; }
QColor TStringGrid::FixedColor() const { return d->fixedColor; }
void TStringGrid::SetFixedColor(const QColor &color) { d->fixedColor = color; }
bool TStringGrid::DefaultDrawing() const { return d->defaultDrawing; }
void TStringGrid::SetDefaultDrawing(bool on) { d->defaultDrawing = on; }
int TStringGrid::Col() const { return d->col; }
void TStringGrid::SetCol(int col) { d->col = col; }
int TStringGrid::Row() const { return d->row; }
void TStringGrid::SetRow(int row) { d->row = row; }
// Just the current cell: the two corner points are inclusive, so equal corners make a range of
// width and height 1.
QRect TStringGrid::Selection() const { return QRect(QPoint(d->col, d->row), QPoint(d->col, d->row)); }

// Widths are summed because columns may differ, while rows share one height. A one-pixel gap
// follows each cell: by default column 2 starts at 2 * 65 = 130 and row 3 at 3 * 25 = 75.
QRect TStringGrid::CellRect(int col, int row) const
{
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += ColWidths(c) + 1;
    return QRect(x, row * (d->defaultRowHeight + 1), ColWidths(col), d->defaultRowHeight);
}

void TStringGrid::MouseToCell(int x, int y, int &col, int &row) const
{
    col = row = -1;
    // QRect::right() is left + width - 1, so right() + 1 takes in the gap after the column: by
    // default column 0 covers x 0 to 64 and column 1 starts at 65.
    for (int c = 0; c < d->colCount; ++c)
        if (CellRect(c, 0).left() <= x && x <= CellRect(c, 0).right() + 1)
            col = c;
    const int r = y / (d->defaultRowHeight + 1);
    row = r < d->rowCount ? r : -1;
}

void TStringGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // The extra row covers one cut off at the bottom: with default heights, a viewport of 110
    // pixels gives 110 / 25 + 1 = 5 rows, capped at rowCount.
    const int rows = std::min(d->rowCount, viewport()->height() / (d->defaultRowHeight + 1) + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < d->colCount; ++c) {
            TGridDrawState state = (c < d->fixedCols || r < d->fixedRows) ? TGridDrawState{gdFixed} : 0u;
            // An empty std::function throws when called, so a grid without a handler draws no
            // cells.
            if (OnDrawCell)
                OnDrawCell(this, c, r, CellRect(c, r), state, painter);
        }
}

void TStringGrid::mousePressEvent(QMouseEvent *) {}
void TStringGrid::mouseDoubleClickEvent(QMouseEvent *) {}
void TStringGrid::mouseMoveEvent(QMouseEvent *) {}
void TStringGrid::keyPressEvent(QKeyEvent *) {}
void TStringGrid::resizeEvent(QResizeEvent *event) { QAbstractScrollArea::resizeEvent(event); }
void TStringGrid::scrollContentsBy(int, int) { viewport()->update(); }
