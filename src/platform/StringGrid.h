// TStringGrid: the string grid the main window edits the pattern in.
//
// A Qt widget of our own because the program relies on exact grid rules that no
// Qt view has: RowCount/FixedRows clamping, one pointer-sized flag slot per cell
// (0 until written), default drawing switched off with a draw-cell event for
// every repainted cell, and VCL-like mouse-down and key-press events.
//
// Coordinates: col and row count from 0 at the top-left cell, fixed (caption)
// columns and rows first. Pixel coordinates are the viewport's client pixels.
// Only the GUI thread may touch a grid.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Draw state of a cell, a set of these flags.
enum TGridDrawStateFlag : unsigned { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = unsigned;

// Shift state of a mouse press, a set of these flags.
enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

class TStringGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Painter given to the draw-cell event; it is clipped to the repainted area.
    using DrawCellEvent = std::function<void(TStringGrid *sender, int col, int row, const QRect &rect,
                                             TGridDrawState state, QPainter &canvas)>;
    using MouseDownEvent = std::function<void(TStringGrid *sender, TMouseButton button, TShiftState shift,
                                              int x, int y)>;
    using KeyPressEvent = std::function<void(TStringGrid *sender, char &key)>;

    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    int ColCount() const;
    void SetColCount(int count);
    // A count below 1 becomes 1; when the new count is not greater than FixedRows,
    // FixedRows drops to the new count minus 1. The current count changes nothing.
    int RowCount() const;
    void SetRowCount(int count);
    int FixedCols() const;
    void SetFixedCols(int count);
    int FixedRows() const;
    void SetFixedRows(int count);

    int DefaultColWidth() const;
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    // Text and flag slot of one cell; writing either invalidates only that cell.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    std::uintptr_t Objects(int col, int row) const;
    void SetObjects(int col, int row, std::uintptr_t value);

    QColor Color() const;
    void SetColor(const QColor &color);
    QColor FixedColor() const;
    void SetFixedColor(const QColor &color);
    bool DefaultDrawing() const;
    void SetDefaultDrawing(bool on);

    // Current cell.
    int Col() const;
    void SetCol(int col);
    int Row() const;
    void SetRow(int row);
    // Selected range (left, top, right, bottom as cell coordinates).
    QRect Selection() const;

    // Rectangle of a cell in client pixels; empty when the cell is not visible.
    QRect CellRect(int col, int row) const;
    // Cell under a point; -1 for a coordinate outside every cell.
    void MouseToCell(int x, int y, int &col, int &row) const;

    // Largest row count the grid accepts; SetRowCount clamps to it.
    static constexpr int MaxRowCount = 1'000'001;

    DrawCellEvent OnDrawCell;
    MouseDownEvent OnMouseDown;
    KeyPressEvent OnKeyPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
