#include "rig/Rig.h"

#include "log/Log.h"
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "platform/timer/MmTimer.h"
#include "port/TimingText.h"

#include <QMetaObject>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

// How long a byte of the rig's own (the safe state, a script's byte) may wait
// on a stalled port, not the player's whole time-out.
constexpr DWORD byteWriteLimitMs = 500;

const char *StopReason(Door door)
{
    switch (door) {
    case Door::Window:
        return "stopped in the window";
    case Door::Script:
        return "stopped by a script";
    case Door::Program:
        break;
    }
    return "stopped by Quenlow";
}

} // namespace

Rig::Rig(Mutex &lock, std::atomic<UINT> &timerId, std::atomic<std::int32_t> &position,
         std::function<RigSettings()> settings)
    : store(lock), channel(lock), player(channel, store, timerId, position),
      writer(
          channel, [this] { QMetaObject::invokeMethod(this, "DeliverBytes", Qt::QueuedConnection); }, byteWriteLimitMs),
      settings(std::move(settings)), position(position)
{
    openWait.setSingleShot(true);
    openWait.setTimerType(Qt::PreciseTimer);
    connect(&openWait, &QTimer::timeout, this, &Rig::OpenWaitEnded);
    // Often enough that the ring between the step and this thread never fills
    // while the loop runs.
    crystalPulseWatch.setInterval(1);
    crystalPulseWatch.setTimerType(Qt::PreciseTimer);
    connect(&crystalPulseWatch, &QTimer::timeout, this, &Rig::WatchCrystalPulse);
    recordDrain.setInterval(RecordDrainMs);
    connect(&recordDrain, &QTimer::timeout, this, [this] {
        player.DrainRecord();
        ShowCrystalPosition();
        DrainCrystalSteps();
    });
    // The step never waits for this thread: its report is queued under a lock
    // of ours, and a call queued by name only wakes the loop.
    player.onWriteError = [this](DWORD error) {
        {
            std::lock_guard<std::mutex> guard(reportsMutex);
            reports.push_back(error);
        }
        QMetaObject::invokeMethod(this, "DeliverWriteErrors", Qt::QueuedConnection);
    };
    player.onPulseEnd = [this](DWORD error) {
        {
            std::lock_guard<std::mutex> guard(reportsMutex);
            pulseEnd = error;
        }
        QMetaObject::invokeMethod(this, "DeliverPulseEnd", Qt::QueuedConnection);
    };
}

Rig::~Rig()
{
    player.Stop();
    if (crystal)
        crystal->Close();
    crystal.reset();
}

int Rig::OpenWaitLeftMs() const
{
    return openWait.isActive() ? std::max(openWait.remainingTime(), 1) : 0;
}

void Rig::SetState(PortState port, PlayerState playing)
{
    if (port == portState && playing == playerState)
        return;
    portState = port;
    playerState = playing;
    emit StateChanged();
}

RigResult Rig::PortFailure(RigCode code, const char *caption, DWORD error) const
{
    return {code, caption, portName + ": " + SystemErrorText(error), error};
}

RigResult Rig::OpenPort(const std::string &name, Door)
{
    portTouched = true;
    writer.Cancel();
    const RigSettings now = settings();
    const std::string device = ResolveDeviceName(name.c_str());
    if (crystal)
        CloseCrystal();
    // The port in use closes first. With a safe state chosen that is a Close
    // like any other; otherwise a run goes on into the new port.
    // A close still waiting for its safe byte gives way: that byte was cut short above.
    if (closing)
        FinishClose(closeTicket);
    if (channel.IsOpen()) {
        openWait.stop();
        if (now.safeState != SafeState::Leave) {
            EndRun("port closed");
            WriteSafeStateNow();
            CloseChannel(PlayerState::Idle);
        } else {
            CloseChannel(playerState == PlayerState::Starting ? PlayerState::Idle : playerState);
        }
    }
    portName = name;
    const PortChannel::OpenResult result =
        deviceGone && deviceGone(device)
            ? PortChannel::OpenResult{PortChannel::OpenStage::OpenFailed, ERROR_FILE_NOT_FOUND}
            : channel.Open(name, now.serial);
    switch (result.stage) {
    case PortChannel::OpenStage::OpenFailed:
        LogEvent("%s refused (%s): %s", name.c_str(), device.c_str(), SystemErrorText(result.error).c_str());
        return PortFailure(RigCode::OpenFailed, "Could not open LPT port", result.error);
    case PortChannel::OpenStage::CommStateFailed:
        LogEvent("%s refused its serial settings (%s, %u baud): %s", name.c_str(), device.c_str(),
                 static_cast<unsigned>(now.serial.baudRate), SystemErrorText(result.error).c_str());
        return PortFailure(RigCode::CommStateFailed, "SetCommState failed", result.error);
    case PortChannel::OpenStage::TimeoutsFailed:
    case PortChannel::OpenStage::Opened:
        break;
    }
    lineBaud = result.serial ? now.serial.baudRate : 0;
    warnedLine = {0, 0};
    // A board that resets when its port opens misses what comes before it is
    // up again: a player already playing is held with the rest.
    const bool waits = result.serial && now.openWaitMs > 0;
    if (waits) {
        openWait.start(now.openWaitMs);
        if (playerState == PlayerState::Playing) {
            player.Stop();
            // Played on at its own period once the wait ends.
            heldPeriod = runPeriod;
            SetState(PortState::Opening, PlayerState::Starting);
        } else {
            SetState(PortState::Opening, playerState);
        }
    } else {
        SetState(PortState::Open, playerState);
        if (playerState == PlayerState::Playing)
            WarnIfLineTooSlow(runPeriod);
    }
    char baud[32] = "";
    if (result.serial)
        std::snprintf(baud, sizeof baud, ", %u baud", static_cast<unsigned>(now.serial.baudRate));
    if (result.stage == PortChannel::OpenStage::TimeoutsFailed) {
        LogEvent("%s opened (%s%s), but its time-outs could not be set: %s", name.c_str(), device.c_str(), baud,
                 SystemErrorText(result.error).c_str());
        return PortFailure(RigCode::TimeoutsFailed, "SetCommTimeouts failed", result.error);
    }
    LogEvent("%s opened (%s%s)", name.c_str(), device.c_str(), baud);
    emit Opened(name);
    return {};
}

void Rig::CloseChannel(PlayerState playing)
{
    channel.Close();
    lineBaud = 0;
    LogEvent("Port closed");
    SetState(PortState::Closed, playing);
}

RigResult Rig::OpenPortAtStart(const std::string &name)
{
    if (portTouched)
        return {};
    return OpenPort(name, Door::Program);
}

void Rig::ClosePort(Door, Done done)
{
    portTouched = true;
    if (!done)
        done = [](const RigResult &) {};
    // A close under way answers for the port; cutting its byte short would not.
    if (closing)
        return done({});
    writer.Cancel();
    openWait.stop();
    if (playerState == PlayerState::Starting)
        SetState(portState, PlayerState::Idle);
    if (crystal)
        return done(CloseCrystal());
    if (!channel.IsOpen())
        return done({});
    // A step after the safe byte would undo it, and bytes must not flow again
    // by themselves at the next open: closing ends the run.
    EndRun("port closed");
    const std::optional<std::uint8_t> byte = SafeByte();
    if (!byte) {
        CloseChannel(PlayerState::Idle);
        return done({});
    }
    channel.DiscardPending();
    closing = true;
    const std::uint64_t ticket = ++closeTicket;
    SetState(PortState::Closed, PlayerState::Idle);
    writer.Write(*byte, [this, ticket, value = *byte, done = std::move(done)](DWORD error) {
        const RigResult result = SafeStateResult(value, error);
        FinishClose(ticket);
        done(result);
    });
}

void Rig::FinishClose(std::uint64_t ticket)
{
    if (!closing || ticket != closeTicket)
        return;
    closing = false;
    channel.Close();
    lineBaud = 0;
    LogEvent("Port closed");
}

bool Rig::StartPlayer(std::int32_t periodMs)
{
    if (!player.Start(periodMs))
        return false;
    runOpen = true;
    startLogged = false;
    runRows =
        store.Read([](const std::vector<std::uint8_t> &bytes) { return static_cast<std::int32_t>(bytes.size()); });
    runPeriod = periodMs;
    recordDrain.start();
    SetState(portState, PlayerState::Playing);
    LogStartWhenKnown(false);
    WarnIfLineTooSlow(periodMs);
    return true;
}

void Rig::WarnIfLineTooSlow(std::int32_t periodMs)
{
    if (lineBaud == 0 || warnedLine == std::pair(lineBaud, periodMs))
        return;
    // 8N1: a start bit, eight data bits and a stop bit per byte.
    const double byteMs = 10'000.0 / lineBaud;
    if (periodMs >= byteMs)
        return;
    warnedLine = {lineBaud, periodMs};
    char text[200];
    std::snprintf(text, sizeof text,
                  "At %u baud a byte takes %.2f ms, longer than the step period of %d ms: the bytes pile up unsent. "
                  "The shortest period this rate carries is %d ms.",
                  static_cast<unsigned>(lineBaud), byteMs, periodMs, static_cast<int>(std::ceil(byteMs)));
    CSingleton<CLog>::Instance()->Write("%s", text);
    emit LineTooSlow(QString::fromUtf8(text));
}

void Rig::HoldUntilOpen(std::int32_t periodMs)
{
    heldPeriod = periodMs;
    SetState(portState, PlayerState::Starting);
}

RigResult Rig::Start(std::int32_t periodMs, Door door)
{
    if (crystal)
        return StartCrystal(std::int64_t{periodMs} * 1'000'000, door);
    // A script's byte must not land between the pattern's, nor a pattern on
    // a port already closed.
    writer.Cancel();
    if (closing)
        FinishClose(closeTicket);
    const bool restart = runOpen;
    // A restart ends no run: its Stop line is logged, but no door hears of an end.
    EndRun({});
    // The port's wait after opening runs: playing begins once it has ended.
    if (portState == PortState::Opening) {
        HoldUntilOpen(periodMs);
        return {};
    }
    if (!StartPlayer(periodMs)) {
        SetState(portState, PlayerState::Idle);
        if (restart)
            emit RunEnded("stopped: the timer refused the new period");
        return {RigCode::StartFailed, "Start failed",
                "The timer did not start with a period of " + std::to_string(periodMs) + " ms.", 0};
    }
    if (restart)
        emit RunRestarted();
    return {};
}

void Rig::Stop(Door door, Done done)
{
    EndRun(StopReason(door));
    if (playerState == PlayerState::Starting)
        SetState(portState, PlayerState::Idle);
    WriteSafeStateLater(std::move(done));
}

void Rig::EndRun(const QString &reason)
{
    player.Stop();
    EndStream();
    FinishPulse();
    recordDrain.stop();
    player.DrainRecord();
    if (playerState == PlayerState::Playing)
        SetState(portState, PlayerState::Idle);
    if (!runOpen)
        return;
    LogStartWhenKnown(true);
    runOpen = false;
    if (crystal)
        LogEvent("Stop: %lld steps, %llu underruns", static_cast<long long>(crystal->Position() + 1),
                 static_cast<unsigned long long>(crystal->Underruns()));
    else if (const auto figures = player.Timing())
        LogEvent("Stop: %llu steps, %llu deadlines skipped, worst lateness %.3f ms",
                 static_cast<unsigned long long>(figures->steps.load()),
                 static_cast<unsigned long long>(figures->skipped.load()),
                 static_cast<double>(figures->worstLatenessNs.load()) / 1e6);
    if (!reason.isEmpty())
        emit RunEnded(reason);
}

void Rig::OpenWaitEnded()
{
    if (portState != PortState::Opening)
        return;
    const bool held = playerState == PlayerState::Starting;
    SetState(PortState::Open, held ? PlayerState::Idle : playerState);
    if (held && !StartPlayer(heldPeriod))
        emit RunEnded(QString("stopped: the timer did not start with a period of %1 ms").arg(heldPeriod));
}

void Rig::WriteByte(std::uint8_t value, Door, std::function<void(const RigResult &)> done)
{
    if (portState == PortState::Closed)
        return done({RigCode::PortClosed, "Port closed", "No port is open: open one first.", 0});
    if (playerState == PlayerState::Playing || playerState == PlayerState::Starting)
        return done(
            {RigCode::Playing, "Playing", "The pattern is playing: a byte is sent only while it is stopped.", 0});
    if (portState == PortState::Opening)
        return done({RigCode::OpenWait, "Port opening",
                     "The port is in its wait after opening: " + std::to_string(OpenWaitLeftMs()) +
                         " ms left before a byte may reach it.",
                     0});
    if (pulseDone)
        return done({RigCode::Pulsing, "Pulse under way",
                     "A pulse is under way: this byte is refused, not held; send it again once the pulse has ended.",
                     0});
    if (crystal) {
        const CrystalPort::Outcome outcome = crystal->WriteByte(value);
        if (!outcome.ok) {
            LogEvent("Byte 0x%02X not written: %s", static_cast<unsigned>(value), outcome.text.c_str());
            return done({RigCode::WriteFailed, "Write error", "Write error: " + outcome.text, 0});
        }
        LogEvent("Byte 0x%02X written", static_cast<unsigned>(value));
        return done({});
    }
    writer.Write(value, [this, value, done = std::move(done)](DWORD error) {
        if (error != 0) {
            LogEvent("Byte 0x%02X not written: %s", static_cast<unsigned>(value), SystemErrorText(error).c_str());
            done({RigCode::WriteFailed, "Write error", "Write error: " + SystemErrorText(error), error});
            return;
        }
        LogEvent("Byte 0x%02X written", static_cast<unsigned>(value));
        done({});
    });
}

void Rig::End()
{
    ended = true;
    writer.Cancel();
    openWait.stop();
    EndRun({});
    SetState(portState, PlayerState::Idle);
    // A close waiting for its safe byte has it written again here.
    closing = false;
    if (crystal) {
        CrystalSafeState();
        crystal->Close();
        crystal.reset();
        LogEvent("Port closed");
    }
    if (channel.IsOpen()) {
        WriteSafeStateNow();
        CloseChannel(PlayerState::Idle);
    }
}

std::optional<std::uint8_t> Rig::SafeByte() const
{
    if (!(channel.IsOpen() || crystal) || closing)
        return std::nullopt;
    return SafeStateByte();
}

std::optional<std::uint8_t> Rig::SafeStateByte() const
{
    const SafeState safeState = settings().safeState;
    if (safeState == SafeState::Leave)
        return std::nullopt;
    if (safeState == SafeState::AllLow)
        return std::uint8_t{0x00};
    // No first row: nothing to set.
    return store.Read([](const std::vector<std::uint8_t> &bytes) -> std::optional<std::uint8_t> {
        if (bytes.empty())
            return std::nullopt;
        return bytes.front();
    });
}

RigResult Rig::SafeStateResult(std::uint8_t byte, DWORD error)
{
    return SafeStateResult(byte, error == 0 ? std::string() : SystemErrorText(error), error);
}

RigResult Rig::SafeStateResult(std::uint8_t byte, const std::string &failure, DWORD error)
{
    if (failure.empty()) {
        LogEvent("Data lines set to 0x%02X", static_cast<unsigned>(byte));
        return {};
    }
    // The lines stay at the last byte played while the person believes them
    // safe: said on every path, in the log whatever its settings.
    CSingleton<CLog>::Instance()->Write("Safe state not set: %s", failure.c_str());
    return {RigCode::SafeStateFailed, "Write error", portName + ": " + failure, error};
}

RigResult Rig::WriteSafeStateNow()
{
    const std::optional<std::uint8_t> byte = SafeByte();
    if (!byte)
        return {};
    // Steps a stalled line still holds must not reach the box after the run
    // ended: the safe byte is the last byte. The player is stopped, so no
    // step's byte can follow it.
    channel.DiscardPending();
    return SafeStateResult(*byte, channel.WriteWithin(*byte, byteWriteLimitMs));
}

void Rig::WriteSafeStateLater(Done done)
{
    if (!done)
        done = [](const RigResult &) {};
    if (crystal)
        return done(CrystalSafeState());
    const std::optional<std::uint8_t> byte = SafeByte();
    if (!byte)
        return done({});
    channel.DiscardPending();
    writer.Write(*byte, [this, value = *byte, done = std::move(done)](DWORD error) {
        RigResult result;
        if (error == ERROR_OPERATION_ABORTED)
            LogEvent("Data lines not set to 0x%02X: a later operation came first", static_cast<unsigned>(value));
        else
            result = SafeStateResult(value, error);
        done(result);
    });
}

void Rig::DeliverWriteErrors()
{
    std::vector<DWORD> ready;
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        ready.swap(reports);
    }
    for (const DWORD error : ready)
        ReportWriteError(error);
}

// Every report is handled, also one that arrives after a new Start: it belongs
// to a run that failed, and a run fails at most once since its failing step
// kills its timer.
void Rig::ReportWriteError(DWORD error)
{
    const std::string text = SystemErrorText(error);
    if (runOpen && player.TimerId() == 0) {
        LogStartWhenKnown(true);
        runOpen = false;
        // The failed step is the run's last: its record is complete.
        recordDrain.stop();
        player.DrainRecord();
        const auto figures = player.Timing();
        LogEvent("Write error: %s (after %llu steps)", text.c_str(),
                 static_cast<unsigned long long>(figures ? figures->steps.load() : 0));
        SetState(portState, PlayerState::Idle);
        emit RunEnded(QString::fromLocal8Bit(text.c_str()));
    } else {
        LogEvent("Write error: %s", text.c_str());
    }
    if (player.TimerId() == 0) {
        // A serial line whose device has gone (a box unplugged) is closed: held
        // open, it keeps the system from giving the box its name back when it
        // is plugged in again, and there is no line left to set safe.
        if (lineBaud != 0 && !closing && channel.IsOpen() && WriteFoundDeviceGone(error))
            CloseChannel(PlayerState::Idle);
        else
            WriteSafeStateLater({}); // one attempt; its failure is logged, never a second box
    }
    emit WriteFailed(PortFailure(RigCode::WriteFailed, "Write error", error));
}

RigResult Rig::MayChangeDocument(Door door) const
{
    if (door != Door::Window && Asking())
        return {RigCode::Asking, "Quenlow is asking a question",
                "The window is asking a question about the pattern: answer it there first.", 0};
    return {};
}

RigResult Rig::MayReplaceDocument(Door door, bool discarding) const
{
    if (RigResult asking = MayChangeDocument(door); !asking.Ok())
        return asking;
    if (door == Door::Script && !discarding && PersonsUnsavedWork())
        return {RigCode::UnsavedWork, "Unsaved changes",
                "The pattern has unsaved changes made in the window: save them first, or call "
                "DiscardChanges to drop them.",
                0};
    return {};
}

void Rig::SetDocumentModified(bool modified)
{
    documentModified = modified;
    if (!modified)
        personsEdits = false;
}

void Rig::DiscardPersonsWork()
{
    if (!PersonsUnsavedWork())
        return;
    personsEdits = false;
    CSingleton<CLog>::Instance()->Write("Unsaved changes made in the window were discarded by a script");
}

void Rig::LogStartWhenKnown(bool runEnding)
{
    if (!runOpen || startLogged)
        return;
    if (crystal) {
        startLogged = true;
        LogEvent("Start: %d rows, %s, on the port's clock", runRows,
                 FtdiWindowText(crystalStepNs, crystal->Timing().stepNs).c_str());
        return;
    }
    const auto figures = player.Timing();
    if (!figures || (figures->policy.load() == TimerPolicy::Pending && !runEnding))
        return;
    startLogged = true;
    LogEvent("Start: %d rows, %d ms, timer thread at %s", runRows, runPeriod, PriorityText(*figures).c_str());
}

void Rig::LogEvent(const char *format, ...)
{
    if (!settings().logEvents)
        return;
    va_list arguments;
    va_start(arguments, format);
    char text[CLog::MaxMessageLength + 1];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    CSingleton<CLog>::Instance()->Write("%s", text);
}

std::string Rig::SystemErrorText(DWORD errorCode)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                   errorCode, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = text ? text : "Unknown error " + std::to_string(errorCode);
    LocalFree(text);
    // Windows ends its texts in CR LF, which would split a log line in two.
    result.erase(result.find_last_not_of(" \t\r\n") + 1);
    return result;
}
