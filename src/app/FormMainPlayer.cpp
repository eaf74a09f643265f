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
    // The box, if any, comes once the safe byte is out; the window goes on meanwhile.
    rig.Stop(Door::Window, [this](const RigResult &result) { ShowResult(result); });
}

void TfrmMain::tmrUpdatePositionTimer(QObject *)
{
    lblCurrentPositionVal->setText(QString::number(currentPosition.load()));
    ShowTiming();
}
