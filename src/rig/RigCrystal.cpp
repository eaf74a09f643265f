// The rig's crystal-timed port: opened beside the channel, its stream played
// by the port's own clock from the pattern store, its failure handed over
// from the port's thread and reported once, its safe state and close.
#include "rig/Rig.h"

#include "log/Log.h"
#include "port/ftdi/FtdiClock.h"

#include <QMetaObject>
#include <cmath>
#include <cstdio>

RigResult Rig::OpenCrystal(const FtdiInterface &where, const std::string &name, std::int64_t stepNs, Door)
{
    portTouched = true;
    writer.Cancel();
    if (closing)
        FinishClose(closeTicket);
    // A run never goes on into a crystal-timed port: its steps are not the
    // player's.
    if (channel.IsOpen()) {
        openWait.stop();
        EndRun("port closed");
        WriteSafeStateNow();
        CloseChannel(PlayerState::Idle);
    }
    if (crystal)
        CloseCrystal();
    if (playerState == PlayerState::Starting)
        SetState(portState, PlayerState::Idle);
    portName = name;
    std::unique_ptr<CrystalPort> port = makeCrystalPort ? makeCrystalPort() : nullptr;
    if (!port)
        return {RigCode::OpenFailed, "Could not open LPT port",
                name + ": this build of Quenlow has no crystal-timed port.", 0};
    const CrystalPort::Outcome opened = port->Open(where, stepNs, SafeStateByte());
    if (!opened.ok) {
        LogEvent("%s refused: %s", name.c_str(), opened.text.c_str());
        return {RigCode::OpenFailed, "Could not open LPT port", name + ": " + opened.text, 0};
    }
    crystal = std::move(port);
    crystalWhere = where;
    crystalStepNs = stepNs;
    // The stream's thread never waits for this one: its failure is queued
    // under a lock of ours, and a call queued by name only wakes the loop.
    crystal->onStreamError = [this](const std::string &text) {
        {
            std::lock_guard<std::mutex> guard(reportsMutex);
            streamErrors.push_back(text);
        }
        QMetaObject::invokeMethod(this, "DeliverStreamErrors", Qt::QueuedConnection);
    };
    SetState(PortState::Open, PlayerState::Idle);
    LogEvent("%s opened (crystal-timed, %s)", name.c_str(), FtdiWindowText(stepNs, crystal->Timing().stepNs).c_str());
    emit Opened(name);
    return {};
}

RigResult Rig::OpenCrystalAtStart(const FtdiInterface &where, const std::string &name, std::int64_t stepNs)
{
    if (portTouched)
        return {};
    return OpenCrystal(where, name, stepNs, Door::Program);
}

RigResult Rig::StartCrystal(std::int64_t stepNs, Door)
{
    if (!crystal)
        return {RigCode::PortClosed, "Port closed", "No port is open: open one first.", 0};
    writer.Cancel();
    const bool restart = runOpen;
    EndRun({});
    const FtdiClock clock(crystalWhere.chip, crystalWhere.interfaceNumber);
    if (!clock.ForStep(stepNs)) {
        SetState(portState, PlayerState::Idle);
        if (restart)
            emit RunEnded("stopped: the port's clock refused the new period");
        char shortest[32];
        std::snprintf(shortest, sizeof shortest, "%.5g ns", clock.ShortestByteNs());
        return {RigCode::BadPeriod, "Start failed",
                portName + " cannot step every " + std::to_string(stepNs) + " ns: its steps are " + shortest +
                    " at the shortest and an hour at the longest.",
                0};
    }
    if (stepNs != crystalStepNs) {
        // The port's clock is set as it opens.
        const CrystalPort::Outcome reopened = crystal->Open(crystalWhere, stepNs, std::nullopt);
        if (!reopened.ok) {
            crystal.reset();
            LogEvent("Port closed");
            SetState(PortState::Closed, PlayerState::Idle);
            if (restart)
                emit RunEnded("port closed");
            return {RigCode::OpenFailed, "Could not open LPT port", portName + ": " + reopened.text, 0};
        }
        crystalStepNs = stepNs;
    }
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        streamErrors.clear();
    }
    if (!crystalSteps)
        crystalSteps = std::make_unique<StepRing>(CrystalRecordRing);
    // What a failed stream left unshown is not this run's.
    crystalSteps->Drain([](const StepEntry &) {});
    crystalPending.clear();
    crystalFirstNs.reset();
    crystalLostBefore = crystalSteps->Dropped();
    player.BeginRecord(std::llround(crystal->Timing().stepNs));
    // The step's way of reading the pattern: one byte under the lock, nothing
    // allocated or freed there; a pattern that shrinks wraps at its new end.
    StepRing *steps = crystalSteps.get();
    const CrystalPort::Outcome started = crystal->Start([this, steps](std::uint64_t step, std::int64_t pinsNs) {
        std::uint8_t byte = 0;
        {
            ScopedLock<Mutex> guard(store.Lock());
            const std::size_t size = store.HeldSize();
            if (size > 0)
                byte = store.HeldByte(static_cast<std::size_t>(step % size));
        }
        steps->Push(StepEntry{static_cast<std::int64_t>(step) + 1, 0, pinsNs, 0, byte, StepOutcome::Written});
        return byte;
    });
    if (!started.ok) {
        SetState(portState, PlayerState::Idle);
        if (restart)
            emit RunEnded(QString::fromUtf8(started.text.c_str()));
        return {RigCode::StartFailed, "Start failed", portName + ": " + started.text, 0};
    }
    runOpen = true;
    startLogged = false;
    underrunLogged = false;
    runRows =
        store.Read([](const std::vector<std::uint8_t> &bytes) { return static_cast<std::int32_t>(bytes.size()); });
    runPeriod = static_cast<std::int32_t>(stepNs / 1'000'000);
    position.store(-1);
    recordDrain.start();
    SetState(portState, PlayerState::Playing);
    LogStartWhenKnown(false);
    if (restart)
        emit RunRestarted();
    return {};
}

void Rig::ShowCrystalPosition()
{
    if (!crystal)
        return;
    // The steps the pins held too long are the run's timing failing: said
    // once per run, in the log whatever its settings.
    if (runOpen && !underrunLogged && crystal->Underruns() > 0) {
        underrunLogged = true;
        CSingleton<CLog>::Instance()->Write("%s: the port ran out of bytes and held a step too long (an underrun)",
                                            portName.c_str());
    }
    const std::int64_t step = crystal->Position();
    const std::size_t rows = store.Read([](const std::vector<std::uint8_t> &bytes) { return bytes.size(); });
    position.store(step < 0 || rows == 0 ? -1 : static_cast<std::int32_t>(step % static_cast<std::int64_t>(rows)));
}

void Rig::DrainCrystalSteps()
{
    if (!crystal || !crystalSteps)
        return;
    crystalSteps->Drain([this](const StepEntry &entry) { crystalPending.push_back(entry); });
    // Only the steps the pins have shown: the rest are still ahead of them.
    const std::int64_t shown = crystal->Position() + 1;
    const double stepNs = crystal->Timing().stepNs;
    while (!crystalPending.empty() && crystalPending.front().number <= shown) {
        StepEntry entry = crystalPending.front();
        crystalPending.pop_front();
        if (!crystalFirstNs)
            crystalFirstNs = entry.writtenNs - std::llround(static_cast<double>(entry.number - 1) * stepNs);
        entry.dueNs = *crystalFirstNs + std::llround(static_cast<double>(entry.number - 1) * stepNs);
        player.Note(entry);
    }
    player.NoteLost(crystalSteps->Dropped() - crystalLostBefore);
}

void Rig::EndCrystalRecord()
{
    DrainCrystalSteps();
    // Handed over but never shown: the stream ended before them.
    crystalPending.clear();
}

void Rig::EndStream()
{
    if (!crystal || !crystal->Streaming())
        return;
    const CrystalPort::Outcome halted = crystal->Halt();
    if (!halted.ok)
        LogEvent("Stream not ended cleanly: %s", halted.text.c_str());
    ShowCrystalPosition();
    EndCrystalRecord();
}

RigResult Rig::CrystalSafeState()
{
    const std::optional<std::uint8_t> byte = SafeByte();
    if (!byte || !crystal)
        return {};
    const CrystalPort::Outcome outcome = crystal->Streaming() ? crystal->Stop(*byte) : crystal->WriteByte(*byte);
    return SafeStateResult(*byte, outcome.ok ? std::string() : outcome.text, 0);
}

RigResult Rig::CloseCrystal()
{
    EndRun("port closed");
    const RigResult result = CrystalSafeState();
    crystal->Close();
    crystal.reset();
    LogEvent("Port closed");
    SetState(PortState::Closed, PlayerState::Idle);
    return result;
}

void Rig::DeliverStreamErrors()
{
    std::vector<std::string> ready;
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        ready.swap(streamErrors);
    }
    for (const std::string &text : ready)
        ReportStreamError(text);
}

// Every report is handled, also one that arrives after a new Start or a
// close: it belongs to a run that failed, and a stream fails at most once.
void Rig::ReportStreamError(const std::string &text)
{
    if (FailCrystalPulse(text))
        return;
    const bool thisRun = runOpen && crystal && !crystal->StreamError().empty();
    if (thisRun) {
        LogStartWhenKnown(true);
        runOpen = false;
        recordDrain.stop();
        ShowCrystalPosition();
        EndCrystalRecord();
        LogEvent("Write error: %s (after %lld steps)", text.c_str(), static_cast<long long>(crystal->Position() + 1));
        SetState(portState, PlayerState::Idle);
        // One attempt at the safe byte, which also ends the failed stream
        // (else it ends with the pins as they are); its failure is logged,
        // never a second box.
        CrystalSafeState();
        EndStream();
        emit RunEnded(QString::fromUtf8(text.c_str()));
    } else {
        LogEvent("Write error: %s", text.c_str());
    }
    emit WriteFailed({RigCode::WriteFailed, "Write error", portName + ": " + text, 0});
}
