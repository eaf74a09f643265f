// The pattern player: the timer step that writes one pattern byte per period,
// Start and Stop, and the live position display.
//
// PlayerStep runs on the timer's thread; everything else here on the GUI thread.
// The step never waits for the GUI thread: a failed write is handed over with a
// queued call and shown there.
#include "port/Player.h"

#include "app/FormMain.h"
#include "common/IntegerText.h"
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "platform/timer/MmTimer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>

std::atomic<UINT> timerId{0};
std::atomic<std::int32_t> currentPosition{-1};

namespace {

constexpr UINT timerResolutionMs = 1;

// Kills the running timer, if any; afterwards no step of it runs.
void KillPlayerTimer()
{
    const UINT running = timerId.exchange(0);
    if (running != 0)
        timeKillEvent(running);
}

} // namespace

void PlayerStep(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    ScopedLock<Mutex> lock(patternMutex);
    TfrmMain *const form = frmMain;
    // No port: skip the step and keep the place in the pattern.
    if (form->portHandle == INVALID_HANDLE_VALUE)
        return;
    const std::vector<std::uint8_t> &bytes = form->pattern;
    if (bytes.empty())
        return;

    std::int32_t position = currentPosition.load(std::memory_order_relaxed) + 1;
    if (static_cast<std::uint32_t>(position) >= bytes.size())
        position = 0; // past the end, or the pattern has shrunk under the position
    currentPosition.store(position, std::memory_order_relaxed);

    DWORD written = 0;
    if (WriteFile(form->portHandle, &bytes[static_cast<std::size_t>(position)], 1, &written, nullptr))
        return;

    // The last error belongs to this thread: take it before anything else runs.
    const DWORD error = GetLastError();
    // This run is over: no further byte, and so no second report for it.
    KillPlayerTimer();
    QMetaObject::invokeMethod(
        form, [form, error] { form->ReportWriteError(error); }, Qt::QueuedConnection);
}

void PlayerStartUp()
{
    timeBeginPeriod(timerResolutionMs);
}

void PlayerShutDown()
{
    KillPlayerTimer();
    timeEndPeriod(timerResolutionMs);
}

void TfrmMain::btnStartClick(QObject *)
{
    KillPlayerTimer();
    currentPosition = -1;
    const std::int32_t period = StrToIntDef(edStepPeriod->text().toStdString(), 500);
    edStepPeriod->setText(QString::number(period));

    // The id is stored before any step of the new timer can look at it (a step
    // holds patternMutex throughout), so a step whose write fails always finds
    // its own timer to kill. A negative period becomes a huge delay, refused.
    ScopedLock<Mutex> lock(patternMutex);
    timerId = timeSetEvent(static_cast<UINT>(period), 0, PlayerStep, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
}

void TfrmMain::btnStopClick(QObject *)
{
    KillPlayerTimer();
    currentPosition = -1;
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
