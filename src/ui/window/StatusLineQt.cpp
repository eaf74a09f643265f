#include "ui/window/StatusLine.h"

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {

constexpr const char *lineName = "StatusLine";

// Status tips travel up to the main window, which would show them on its bar.
class StatusTipBlocker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::StatusTip; }
};

QLabel *Line(const QStatusBar *bar)
{
    return bar->findChild<QLabel *>(lineName, Qt::FindDirectChildrenOnly);
}

} // namespace

void CreateStatusLine(QMainWindow *window, QStatusBar *bar)
{
    auto *line = new QLabel(bar);
    line->setObjectName(lineName);
    line->setTextFormat(Qt::PlainText);
    // Permanent: a temporary message never hides it. The stretch gives it the bar's width.
    bar->addPermanentWidget(line, 1);
    window->installEventFilter(new StatusTipBlocker(window));
}

void SetStatusLineText(QStatusBar *bar, const QString &text)
{
    if (QLabel *line = Line(bar))
        line->setText(text);
    bar->setAccessibleName(text);
}

QString StatusLineText(const QStatusBar *bar)
{
    const QLabel *line = Line(bar);
    return line ? line->text() : QString();
}
