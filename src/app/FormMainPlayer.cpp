// The player's handlers: Start, Stop, the live position display, the
// write-error report and the safe state of the data lines when playing stops.
// GUI thread only.
#include "app/FormMain.h"

#include "app/RemoteControl.h"

#include "common/IntegerText.h"
#include "platform/timer/MmTimer.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <optional>

namespace {

// How long the window waits for the safe-state byte on a stalled port.
constexpr DWORD safeStateWriteLimitMs = 500;

} // namespace

void TfrmMain::btnStartClick(QObject *)
{
    StopPlaying();
    const std::int32_t period = StrToIntDef(edStepPeriod->text().toStdString(), 500);
    edStepPeriod->setText(QString::number(period));
    // The port's wait after opening runs: playing begins once it has ended.
    if (tmrOpenWait->isActive()) {
        startAfterWait = true;
        return;
    }
    if (!player.Start(period))
        return;
    runOpen = true;
    startLogged = false;
    runRows = patternStore.Read(
        [](const std::vector<std::uint8_t> &bytes) { return static_cast<std::int32_t>(bytes.size()); });
    runPeriod = period;
    LogStartWhenKnown(false);
}

void TfrmMain::btnStopClick(QObject *)
{
    StopPlaying();
    if (const DWORD error = WriteSafeState(); error != 0) {
        LogEvent("Safe state not set: %s", SystemErrorText(error).c_str());
        ReportError("Write error", error);
    }
}

void TfrmMain::StopPlaying()
{
    startAfterWait = false;
    player.Stop();
    if (!runOpen)
        return;
    LogStartWhenKnown(true);
    runOpen = false;
    if (remote)
        remote->RunEnded("");
    if (const auto figures = player.Timing())
        LogEvent("Stop: %llu steps, %llu deadlines skipped, worst lateness %.3f ms",
                 static_cast<unsigned long long>(figures->steps.load()),
                 static_cast<unsigned long long>(figures->skipped.load()),
                 static_cast<double>(figures->worstLatenessNs.load()) / 1e6);
}

DWORD TfrmMain::WriteSafeState()
{
    if (settings.safeState == SafeState::Leave)
        return 0;
    if (!portChannel.IsOpen())
        return 0;
    std::uint8_t byte = 0x00;
    if (settings.safeState == SafeState::FirstRow) {
        const std::optional<std::uint8_t> first =
            patternStore.Read([](const std::vector<std::uint8_t> &bytes) -> std::optional<std::uint8_t> {
                if (bytes.empty())
                    return std::nullopt;
                return bytes.front();
            });
        if (!first)
            return 0; // no first row: nothing to set
        byte = *first;
    }
    // Only this thread closes the port, and the player is stopped, so no
    // step's byte can follow this one. A stalled port holds the window for
    // half a second at most, not the player's whole time-out.
    const DWORD error = portChannel.WriteWithin(byte, safeStateWriteLimitMs);
    if (error == 0)
        LogEvent("Data lines set to 0x%02X", static_cast<unsigned>(byte));
    return error;
}

void TfrmMain::tmrUpdatePositionTimer(QObject *)
{
    lblCurrentPositionVal->setText(QString::number(currentPosition.load()));
    ShowTiming();
}

// Every report is shown, also one that arrives after a new Start: it belongs to
// a run that failed, and a run fails at most once since its failing step kills
// its timer.
void TfrmMain::ReportWriteError(unsigned errorCode)
{
    // The run this report belongs to ended with it, unless a new one has begun.
    if (runOpen && timerId.load() == 0) {
        LogStartWhenKnown(true);
        runOpen = false;
        const auto figures = player.Timing();
        LogEvent("Write error: %s (after %llu steps)", SystemErrorText(errorCode).c_str(),
                 static_cast<unsigned long long>(figures ? figures->steps.load() : 0));
        if (remote)
            remote->RunEnded(SystemErrorText(errorCode));
    } else {
        LogEvent("Write error: %s", SystemErrorText(errorCode).c_str());
    }
    // One attempt, before the box; its failure is logged, never a second box.
    if (timerId.load() == 0) {
        if (const DWORD error = WriteSafeState(); error != 0)
            LogEvent("Safe state not set: %s", SystemErrorText(error).c_str());
    }
    ReportError("Write error", errorCode);
}
