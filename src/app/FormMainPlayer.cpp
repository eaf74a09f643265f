// The player's handlers: Start, Stop, the live position display and the
// write-error report. GUI thread only.
#include "app/FormMain.h"

#include "common/IntegerText.h"

#include <QLabel>
#include <QLineEdit>

void TfrmMain::btnStartClick(QObject *)
{
    player.Stop();
    const std::int32_t period = StrToIntDef(edStepPeriod->text().toStdString(), 500);
    edStepPeriod->setText(QString::number(period));
    player.Start(period);
}

void TfrmMain::btnStopClick(QObject *)
{
    player.Stop();
}

void TfrmMain::tmrUpdatePositionTimer(QObject *)
{
    lblCurrentPositionVal->setText(QString::number(currentPosition.load()));
}

// Every report is shown, also one that arrives after a new Start: it belongs to
// a run that failed, and a run fails at most once since its failing step kills
// its timer.
void TfrmMain::ReportWriteError(unsigned errorCode)
{
    ReportError("Write error", errorCode);
}
