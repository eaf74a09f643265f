// The player's handlers: Start, Stop and the live position display. The rig
// runs the player and sets the safe state. GUI thread only.
#include "app/FormMain.h"

#include "common/IntegerText.h"

#include <QLabel>
#include <QLineEdit>

void TfrmMain::btnStartClick(QObject *)
{
    const std::int32_t period = StrToIntDef(edStepPeriod->text().toStdString(), 500);
    edStepPeriod->setText(QString::number(period));
    // A period the timer refuses leaves the player stopped, without a box.
    rig.Start(period, Door::Window);
}

void TfrmMain::btnStopClick(QObject *)
{
    ShowResult(rig.Stop(Door::Window));
}

void TfrmMain::tmrUpdatePositionTimer(QObject *)
{
    lblCurrentPositionVal->setText(QString::number(currentPosition.load()));
    ShowTiming();
}
