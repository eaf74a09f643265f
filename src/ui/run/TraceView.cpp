#include "ui/run/TraceView.h"

#include "port/RunFigures.h"
#include "port/RunRecord.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int axisHeight = 20;
constexpr int margin = 6;
// The shortest span a zoom goes down to.
constexpr std::int64_t shortestSpanNs = 1'000;

} // namespace

QString TimeText(std::int64_t ns, std::int64_t span)
{
    if (span < 2'000'000)
        return QString("%1 µs").arg(static_cast<double>(ns) / 1e3, 0, 'f', 1);
    if (span < 20'000'000'000)
        return QString("%1 ms").arg(static_cast<double>(ns) / 1e6, 0, 'f', 3);
    return QString("%1 s").arg(static_cast<double>(ns) / 1e9, 0, 'f', 3);
}

TraceView::TraceView(const RunRecord &record, QWidget *parent) : QWidget(parent), record(record)
{
    setObjectName("trcLines");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(300, 8 * 22 + axisHeight);
    setAccessibleName("Lines over time");
    for (int bit = 0; bit < 8; ++bit)
        labels << QString("D%1").arg(bit);
}

void TraceView::SetLineLabels(const QStringList &names)
{
    labels = names;
    update();
    Announce();
}

int TraceView::LabelWidth() const
{
    int widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, fontMetrics().horizontalAdvance(label));
    return widest + 2 * margin;
}

int TraceView::TracesWidth() const
{
    return std::max(1, width() - LabelWidth() - margin);
}

std::int64_t TraceView::TimeAt(int x) const
{
    const double share = static_cast<double>(x - LabelWidth()) / TracesWidth();
    return viewFrom + static_cast<std::int64_t>(share * static_cast<double>(viewTo - viewFrom));
}

int TraceView::XOf(std::int64_t ns) const
{
    const double share = static_cast<double>(ns - viewFrom) / static_cast<double>(viewTo - viewFrom);
    return LabelWidth() + static_cast<int>(std::lround(share * TracesWidth()));
}

void TraceView::RecordChanged()
{
    const std::int64_t end = std::max<std::int64_t>(RecordEnd(record), 1);
    if (fitting)
        SetView(0, end);
    else if (following) {
        const std::int64_t span = viewTo - viewFrom;
        SetView(end - span, end);
    }
    if (cursorEntry && *cursorEntry >= record.Size())
        cursorEntry.reset();
    update();
    Announce();
}

void TraceView::FitAll()
{
    fitting = true;
    following = true;
    SetView(0, std::max<std::int64_t>(RecordEnd(record), 1));
}

void TraceView::SetView(std::int64_t from, std::int64_t to)
{
    if (to - from < shortestSpanNs)
        to = from + shortestSpanNs;
    if (from == viewFrom && to == viewTo)
        return;
    viewFrom = from;
    viewTo = to;
    update();
    Announce();
    emit ViewChanged();
}

void TraceView::Zoom(double factor, int aboutX)
{
    // Stopping at the shortest span here, not in SetView, keeps the time under the pointer where it was.
    factor = std::max(factor, static_cast<double>(shortestSpanNs) / static_cast<double>(viewTo - viewFrom));
    const std::int64_t about = TimeAt(aboutX);
    const auto from = about - static_cast<std::int64_t>(static_cast<double>(about - viewFrom) * factor);
    const auto to = about + static_cast<std::int64_t>(static_cast<double>(viewTo - about) * factor);
    fitting = false;
    following = to >= RecordEnd(record);
    SetView(from, to);
}

void TraceView::Pan(std::int64_t by)
{
    fitting = false;
    following = viewTo + by >= RecordEnd(record);
    SetView(viewFrom + by, viewTo + by);
}

void TraceView::SetCursorEntry(std::size_t index)
{
    if (index >= record.Size())
        return;
    cursorEntry = index;
    update();
    Announce();
    emit CursorChanged();
}

void TraceView::CursorToX(int x)
{
    if (record.Size() == 0 || x < LabelWidth())
        return;
    // The step whose level is shown at x: the last written at or before it.
    const std::size_t after = FirstAtOrAfter(record, TimeAt(x) + 1);
    SetCursorEntry(after == 0 ? 0 : after - 1);
}

QString TraceView::CursorText() const
{
    if (!cursorEntry || *cursorEntry >= record.Size())
        return {};
    const StepEntry &entry = record.At(*cursorEntry);
    const std::int64_t span = viewTo - viewFrom;
    // A crystal-timed port's step can come before its place on the chip's
    // clock as the first step set it.
    const std::int64_t lateNs = entry.writtenNs - entry.dueNs;
    QString text = QString("Step %1 at %2: 0x%3 (%4), %5 ms %6")
                       .arg(entry.number)
                       .arg(TimeText(WrittenAt(record, *cursorEntry), span))
                       .arg(QString("%1").arg(entry.byte, 2, 16, QChar('0')).toUpper())
                       .arg(entry.byte, 8, 2, QChar('0'))
                       .arg(static_cast<double>(lateNs < 0 ? -lateNs : lateNs) / 1e6, 0, 'f', 3)
                       .arg(lateNs < 0 ? "early" : "late");
    if (entry.outcome == StepOutcome::Failed)
        text += ", write failed";
    if (entry.skippedBefore > 0)
        text += QString(", after %1 skipped deadlines").arg(entry.skippedBefore);
    return text;
}

void TraceView::Announce()
{
    const std::int64_t span = viewTo - viewFrom;
    QString words = QString("Lines %1 to %2, from %3 to %4")
                        .arg(labels.value(7), labels.value(0), TimeText(viewFrom, span), TimeText(viewTo, span));
    if (const QString cursor = CursorText(); !cursor.isEmpty())
        words += ". Cursor: " + cursor;
    setAccessibleDescription(words);
}

void TraceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const int left = LabelWidth();
    const int columns = TracesWidth();
    const int rowHeight = std::max(8, (height() - axisHeight) / 8);
    const TraceColumns traces = ReduceTraces(record, viewFrom, viewTo, columns);

    painter.setPen(palette().text().color());
    for (int row = 0; row < 8; ++row) {
        const int bit = 7 - row;
        const int top = row * rowHeight;
        const int high = top + rowHeight / 5;
        const int low = top + rowHeight * 4 / 5;
        painter.drawText(QRect(margin, top, left - 2 * margin, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         labels.value(bit));
        // Columns in the same state make one line; a column with both levels is an edge.
        const auto state = [&](int c) {
            const std::size_t at = static_cast<std::size_t>(c);
            return ((traces.high[at] >> bit) & 1) | (((traces.low[at] >> bit) & 1) << 1);
        };
        for (int c = 0; c < static_cast<int>(traces.high.size());) {
            const int kind = state(c);
            int end = c + 1;
            while (end < static_cast<int>(traces.high.size()) && state(end) == kind && kind != 3)
                ++end;
            if (kind == 1)
                painter.drawLine(left + c, high, left + end - 1, high);
            else if (kind == 2)
                painter.drawLine(left + c, low, left + end - 1, low);
            else if (kind == 3)
                painter.drawLine(left + c, high, left + c, low);
            c = end;
        }
    }

    // The time axis: a few ticks with their times.
    const int axisTop = 8 * rowHeight;
    painter.setPen(palette().mid().color());
    painter.drawLine(left, axisTop, left + columns, axisTop);
    painter.setPen(palette().text().color());
    const std::int64_t span = viewTo - viewFrom;
    for (int tick = 0; tick <= 4; ++tick) {
        const int x = left + columns * tick / 4;
        painter.drawLine(x, axisTop, x, axisTop + 4);
        const QString text = TimeText(viewFrom + span * tick / 4, span);
        const int textWidth = fontMetrics().horizontalAdvance(text);
        const int textLeft = std::clamp(x - textWidth / 2, left, left + columns - textWidth);
        painter.drawText(QRect(textLeft, axisTop + 4, textWidth, axisHeight - 4), Qt::AlignLeft | Qt::AlignTop, text);
    }

    if (cursorEntry && *cursorEntry < record.Size()) {
        const int x = XOf(WrittenAt(record, *cursorEntry));
        if (x >= left && x <= left + columns) {
            painter.setPen(QPen(palette().highlight().color(), 1, Qt::DashLine));
            painter.drawLine(x, 0, x, axisTop);
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TraceView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        Zoom(std::pow(0.8, steps), static_cast<int>(event->position().x()));
    event->accept();
}

void TraceView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragFromX = static_cast<int>(event->position().x());
    dragFromTime = viewFrom;
    setCursor(Qt::ClosedHandCursor);
}

void TraceView::mouseMoveEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(event->position().x());
    if (dragFromX) {
        const double perPixel = static_cast<double>(viewTo - viewFrom) / TracesWidth();
        const auto by = static_cast<std::int64_t>(static_cast<double>(*dragFromX - x) * perPixel);
        Pan(dragFromTime + by - viewFrom);
        return;
    }
    CursorToX(x);
}

void TraceView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragFromX) {
        // A click without a drag puts the cursor there.
        if (std::abs(static_cast<int>(event->position().x()) - *dragFromX) < 3)
            CursorToX(static_cast<int>(event->position().x()));
        dragFromX.reset();
        unsetCursor();
    }
}

void TraceView::keyPressEvent(QKeyEvent *event)
{
    const std::int64_t span = viewTo - viewFrom;
    const int middle = LabelWidth() + TracesWidth() / 2;
    switch (event->key()) {
    case Qt::Key_Left:
        Pan(-span / 10);
        break;
    case Qt::Key_Right:
        Pan(span / 10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Up:
        Zoom(0.5, middle);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Down:
        Zoom(2.0, middle);
        break;
    case Qt::Key_Home:
        FitAll();
        break;
    case Qt::Key_Comma:
    case Qt::Key_Period:
        if (record.Size() == 0)
            break;
        if (!cursorEntry)
            SetCursorEntry(FirstAtOrAfter(record, viewFrom));
        else if (event->key() == Qt::Key_Comma && *cursorEntry > 0)
            SetCursorEntry(*cursorEntry - 1);
        else if (event->key() == Qt::Key_Period)
            SetCursorEntry(*cursorEntry + 1);
        // The cursor's step stays in view.
        if (cursorEntry) {
            const std::int64_t at = WrittenAt(record, *cursorEntry);
            if (at < viewFrom || at > viewTo)
                Pan(at - (viewFrom + span / 2));
        }
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}
