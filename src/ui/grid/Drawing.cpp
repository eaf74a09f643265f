#include "ui/grid/Drawing.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>

namespace {
constexpr UINT ButtonKindMask = 0x00FF;

QWidget *WidgetOf(QPainter &painter)
{
    return dynamic_cast<QWidget *>(painter.device());
}
} // namespace

BOOL DrawFrameControl(QPainter &painter, const QRect &rect, UINT type, UINT state)
{
    if (type != DFC_BUTTON || (state & ButtonKindMask) != DFCS_BUTTONCHECK)
        return FALSE;
    const int side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return TRUE;
    QWidget *widget = WidgetOf(painter);
    QStyleOptionButton option;
    if (widget)
        option.initFrom(widget);
    // The box is a cell, not a widget: a style that animates a check box's
    // change (Windows' own) would key it to the whole grid and paint the
    // animation over the neighbouring cells.
    option.styleObject = nullptr;
    option.rect = QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    option.state = QStyle::State_None;
    if (!(state & DFCS_INACTIVE))
        option.state |= QStyle::State_Enabled;
    if (state & DFCS_PUSHED)
        option.state |= QStyle::State_Sunken;
    option.state |= (state & DFCS_CHECKED) ? QStyle::State_On : QStyle::State_Off;
    QStyle *style = widget ? widget->style() : QApplication::style();
    painter.save();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    painter.restore();
    return TRUE;
}

BOOL DrawFocusRect(QPainter &painter, const QRect &rect)
{
    if (rect.isEmpty())
        return TRUE;
    // Every other pixel of the edge, in a checkerboard so that the corners
    // and the join of two rectangles stay dotted.
    const int left = rect.x();
    const int top = rect.y();
    const int right = rect.x() + rect.width() - 1;
    const int bottom = rect.y() + rect.height() - 1;
    QPolygon dots;
    const auto dot = [&dots](int x, int y) {
        if (((x + y) & 1) == 0)
            dots << QPoint(x, y);
    };
    for (int x = left; x <= right; ++x) {
        dot(x, top);
        if (bottom > top)
            dot(x, bottom);
    }
    for (int y = top + 1; y < bottom; ++y) {
        dot(left, y);
        if (right > left)
            dot(right, y);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const QPaintEngine *engine = painter.paintEngine();
    if (engine && engine->hasFeature(QPaintEngine::RasterOpModes)) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 0));
    } else {
        painter.setPen(QPen(painter.pen().color(), 0));
    }
    painter.drawPoints(dots);
    painter.restore();
    return TRUE;
}

int DrawTextA(QPainter &painter, const QString &text, QRect &rect, UINT format)
{
    if (text.isEmpty())
        return 0;
    int flags = Qt::AlignLeft | Qt::AlignTop;
    if (format & DT_CENTER)
        flags = (flags & ~Qt::AlignLeft) | Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags = (flags & ~Qt::AlignLeft) | Qt::AlignRight;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags = (flags & ~Qt::AlignTop) | Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags = (flags & ~Qt::AlignTop) | Qt::AlignBottom;
    }
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    QRect drawn;
    painter.drawText(rect, flags, text, &drawn);
    return drawn.height();
}

int DrawTextA(QPainter &painter, const std::string &text, QRect &rect, UINT format)
{
    return DrawTextA(painter, QString::fromStdString(text), rect, format);
}

BOOL OffsetRect(QRect &rect, int dx, int dy)
{
    rect.translate(dx, dy);
    return TRUE;
}

BOOL PtInRect(const QRect &rect, const QPoint &point)
{
    return rect.contains(point) ? TRUE : FALSE;
}
