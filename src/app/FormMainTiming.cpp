// The timing the player keeps, shown beside the step period and logged at
// Start: the timer thread's priority, the deadlines skipped since Start and the
// worst lateness, all taken from the timer's own figures. GUI thread only.
#include "app/FormMain.h"

#include "app/TimingHelp.h"
#include "platform/files/ModulePath.h"
#include "platform/timer/MmTimer.h"
#include "port/TimingText.h"
#include "port/ftdi/FtdiClock.h"

#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QToolTip>
#include <algorithm>
#include <string>

namespace {

bool Realtime(const TimerFigures &figures)
{
    const TimerPolicy policy = figures.policy.load();
    return policy == TimerPolicy::Fifo || policy == TimerPolicy::RoundRobin;
}

} // namespace

void TfrmMain::FitStepToPort()
{
    const bool crystal = rig.Crystal() != nullptr;
    lblMs->setVisible(!crystal);
    const int x = crystal ? lblMs->x() : TimingX;
    lblTiming->move(x, lblTiming->y());
    lblTiming->setFixedWidth(TimingX + TimingWidth - x);
}

void TfrmMain::ShowCrystalTiming(const CrystalPort &port)
{
    const FtdiStepTiming &timing = port.Timing();
    // Said whole; shown on from the field, which holds the step asked for:
    // "10us" beside "(9.9998 µs), underruns: 0".
    const std::string whole = FtdiWindowText(timing.requestedNs, timing.stepNs);
    QString said = QString::fromStdString(whole);
    QString text = QString::fromStdString(whole.substr(std::min(whole.find('('), whole.size())));
    if (rig.Playing() == PlayerState::Playing || port.Underruns() > 0) {
        const QString underruns = ", underruns: " + QString::number(port.Underruns());
        said += underruns;
        text += underruns;
    }
    const QString tip = "In brackets, the step the port's clock sets for the one asked for. An underrun is a "
                        "time the port ran out of bytes and held the last one longer.";
    if (lblTiming->text() != text) {
        lblTiming->setText(text);
        lblTiming->setAccessibleName("Timing: " + said);
    }
    if (lblTiming->toolTip() != tip) {
        lblTiming->setToolTip(tip);
        lblTiming->setAccessibleDescription(tip);
    }
}

void TfrmMain::ShowTiming()
{
    if (const CrystalPort *port = rig.Crystal()) {
        ShowCrystalTiming(*port);
        return;
    }
    const auto figures = player.Timing();
    if (!figures || timerId.load() == 0) {
        if (!lblTiming->text().isEmpty()) {
            if (QToolTip::isVisible() && QToolTip::text() == lblTiming->toolTip())
                QToolTip::hideText();
            lblTiming->clear();
            lblTiming->setToolTip({});
            lblTiming->setAccessibleName("Timing");
        }
        return;
    }
    rig.LogStartWhenKnown(false);
    const TimerPolicy policy = figures->policy.load();
    const QString skipped = QString::number(figures->skipped.load());
    const QString worst = QString::number(static_cast<double>(figures->worstLatenessNs.load()) / 1e6, 'f', 3);
    // What the label says, and the same without its link's markup for a screen reader.
    QString text;
    QString said;
    if (policy == TimerPolicy::Pending)
        text = said = "... " + skipped + " skipped";
    else if (Realtime(*figures))
        text = said = "RT: " + skipped + " skipped";
    else {
        // The files do not move while the program runs.
        static const QString link =
            PreciseTimingLink(QFileInfo(QString::fromStdString(ModuleFileName())).absolutePath(), RunningSystem());
        text = LinkedWord("normal", link) + ": " + skipped + " skipped";
        said = "normal: " + skipped + " skipped";
    }
    QString tip = "Timer thread: " + QString::fromStdString(PriorityText(*figures)) +
                  "\nDeadlines skipped since Start: " + skipped + "\nWorst lateness: " + worst + " ms";
    if (policy == TimerPolicy::Normal)
        tip += "\n" + NormalPriorityAdvice(RunningSystem(), text.startsWith("<a"));
    if (lblTiming->text() != text) {
        lblTiming->setText(text);
        // The name, not only the description, carries the figures: screen
        // readers say a label's name and leave its description to be asked for.
        lblTiming->setAccessibleName("Timing: " + said);
    }
    if (lblTiming->toolTip() != tip) {
        // A tool tip on screen shows the text it was shown with: one of this
        // label's is shown again in place with the new figures.
        if (QToolTip::isVisible() && QToolTip::text() == lblTiming->toolTip())
            QToolTip::showText(QCursor::pos(), tip, lblTiming);
        lblTiming->setToolTip(tip);
        lblTiming->setAccessibleDescription(tip);
    }
}
