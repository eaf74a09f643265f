// Rig: the one session model under every door. It owns the pattern store, the
// document (its file, saved state and undo history), the port channel and the
// player, and is the only way to change the port (closed,
// opening, open) and the player (idle, starting, playing); it also keeps the
// document's seam between doors: a question the window is asking, and whether
// the unsaved work is the person's. Each operation answers a RigResult; each
// change of state is announced once (StateChanged), a run's end once
// (RunEnded), a restart apart (RunRestarted).
//
// The window, the session bus, the automatic open at start, the wait after
// opening and the program's own ends call it; none runs another's handlers.
//
// Rules kept here, whoever asks:
// - No byte reaches a serial line before its wait after opening ends: a Start
//   meanwhile is held (starting), a playing player is held too, and a single
//   byte is refused with the time left.
// - Closing the port ends a run, whatever the safe state.
// - A failed safe byte is answered to the caller and logged.
// - The safe byte of a Stop or a Close is written on the writer's thread, so a
//   stalled port never holds this thread; the caller hears of it when it is out.
// - The automatic open at start never undoes an open or close another door made.
//
// A crystal-timed port (CrystalPort) is a port kind of its own beside the
// channel: opened by OpenCrystal, played by its own clock instead of the
// player's timer (the pattern streamed ahead, wrapped as it is played), its
// step chosen in nanoseconds, its position its own; Stop, Close, a single byte
// and the safe state work on it as on any port, and a stream that fails ends
// the run with one report, as a step's write error does. No pulses on it. Its
// run is recorded as the player's is, each step at the time the port's clock
// puts it on the pins, due a whole number of the steps set after the first.
//
// Threads: GUI thread only, but for the player's step (its own thread), whose
// write error crosses to the GUI thread as a queued call, and the crystal-timed
// port's stream (its own thread), whose failure crosses the same way. QtCore only.
#pragma once

#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "port/Player.h"
#include "port/PortChannel.h"
#include "port/SerialSettings.h"
#include "port/ftdi/CrystalPort.h"
#include "rig/ByteWriter.h"
#include "rig/Document.h"
#include "rig/RigResult.h"
#include "rig/RigState.h"
#include "rig/SafeState.h"
#include "rig/SystemCrystalPort.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The settings the rig acts on, read afresh at each operation.
struct RigSettings
{
    SafeState safeState = SafeState::Leave;
    bool logEvents = false;
    SerialSettings serial;
    std::int32_t openWaitMs = 0;
    std::uint8_t pulseRest = 0;
};

class Rig : public QObject
{
    Q_OBJECT

public:
    Rig(Mutex &lock, std::atomic<UINT> &timerId, std::atomic<std::int32_t> &position,
        std::function<RigSettings()> settings);
    ~Rig() override;
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // The subsystems, first: the operations below work on them.
    PatternStore store;
    PortChannel channel;
    Player player;
    Document document;

private:
    ByteWriter writer;

public:
    PortState Port() const { return portState; }
    PlayerState Playing() const { return playerState; }
    const char *State() const { return StateName(portState, playerState); }
    // Tells that a device (a port's path) is gone though a file of its name
    // may still be there (a virtual box whose monitor has ended): its open is
    // refused as that of a missing file, and nothing is opened. Unset, every
    // device is tried.
    std::function<bool(const std::string &device)> deviceGone;

    // The port last opened or tried, as the port list names it.
    const std::string &PortName() const { return portName; }
    // A run was started and its end has not been handled yet. A write error
    // kills the timer at once, but the run stays open until it is reported.
    bool RunOpen() const { return runOpen; }
    // What is left of the wait after opening, in ms (0 when none runs).
    int OpenWaitLeftMs() const;

    using Done = std::function<void(const RigResult &)>;

    // Opens the port the list names `name` as `device` (its path): the open
    // port closes first, which ends a run. That close's safe byte is written
    // here, bounded like every byte of the rig's own.
    RigResult OpenPort(const std::string &name, Door door);
    // Makes the crystal-timed port OpenCrystal opens: the FTDI chip's in the
    // program (none where the build has no FTDI port), a model of it in tests.
    std::function<std::unique_ptr<CrystalPort>()> makeCrystalPort = MakeSystemCrystalPort;
    // Opens the crystal-timed port `where` under the list's `name`, its clock
    // set for `stepNs` and the safe state's byte, if any, on its pins. The port
    // open closes first, and a run ends: the player's timer cannot drive it.
    RigResult OpenCrystal(const FtdiInterface &where, const std::string &name, std::int64_t stepNs, Door door);
    // The automatic open at start of a crystal-timed port, as OpenPortAtStart.
    RigResult OpenCrystalAtStart(const FtdiInterface &where, const std::string &name, std::int64_t stepNs);
    // The crystal-timed port while one is open, else null.
    const CrystalPort *Crystal() const { return crystal.get(); }
    // Where the crystal-timed port is, while one is open.
    const FtdiInterface &CrystalInterface() const { return crystalWhere; }
    // Starts streaming the pattern at steps of `stepNs`, or restarts from the
    // first byte; the port's clock is set again when the step differs from
    // the one set. Start(periodMs) on a crystal-timed port comes here.
    RigResult StartCrystal(std::int64_t stepNs, Door door);
    // The automatic open at start: does nothing once another door has opened
    // or closed a port.
    RigResult OpenPortAtStart(const std::string &name);
    // Ends a run and closes the port. Every door sees it closed at once; the
    // channel closes once the safe byte is out, and `done` hears how that went
    // (at once without a safe byte). An Open or a Start meanwhile closes the
    // channel at once, and the safe byte cut short is answered as failed.
    void ClosePort(Door door, Done done = {});
    // Starts, or restarts from the first byte; held while the port waits
    // after opening. A period the timer refuses leaves the player idle.
    RigResult Start(std::int32_t periodMs, Door door);
    // Ends a run; `done` hears of the safe byte once it is out. A safe byte
    // cut short by a later Start, Open, Close or the program's end counts as
    // done: that operation answers for the lines.
    void Stop(Door door, Done done = {});
    // One byte, with the player stopped and no pulse under way; refused
    // during the wait after opening. Written on the writer's thread, in the order asked, so a
    // stalled port never holds this thread; `done` gets the result on this
    // thread, at once for a refusal. Open, Close and Start cut queued bytes
    // short (WriteFailed, "Operation canceled" in the system's words).
    void WriteByte(std::uint8_t value, Door door, std::function<void(const RigResult &)> done);
    // A timed pulse: `value` at the player's next 1 ms step, the rest byte
    // (RigSettings) `widthMs` later, both timed by the player's thread.
    // Refused as a single byte is, also while another pulse is under way:
    // pulses never overlap, and the later one is refused, not held. Queued
    // single bytes are cut short first. `done` hears once the rest byte is
    // out, or of the write that failed; a pulse that Start, Stop, Open, Close
    // or the program's end cuts short is answered WriteFailed, "Operation
    // canceled" in the system's words (the lines are then that operation's).
    void Pulse(std::uint8_t value, std::int32_t widthMs, Door door, Done done);
    static constexpr std::int32_t MaxPulseWidthMs = 1'000'000;
    // The latest run's steps, drained from the player up to now (while it
    // plays they are drained every RecordDrainMs as well).
    const RunRecord &Record();
    // NoRun until a step has been recorded.
    RigResult RunRecorded();
    // Writes the latest run's record to `path` (the system's bytes), replacing
    // it whole or not at all: VCD when its name ends in ".vcd" (any case),
    // else CSV (RunFormats.h).
    RigResult ExportRun(const std::string &path, Door door);
    static constexpr int RecordDrainMs = 100;

    // The program ends: playing stops (no run end is announced to any door),
    // the safe state is written here, bounded like every byte of the rig's
    // own, and the port closes. No `done` is called after it.
    void End();

    // The document's seam. While the window asks a person about the document,
    // no other door may change it (Asking); a script may not replace the
    // person's unsaved work unless it says it discards it.
    class Question
    {
    public:
        explicit Question(Rig &rig) : rig(rig) { ++rig.questions; }
        ~Question() { --rig.questions; }
        Question(const Question &) = delete;
        Question &operator=(const Question &) = delete;

    private:
        Rig &rig;
    };
    bool Asking() const { return questions > 0; }
    // Marks the changes made meanwhile as another door's, not the person's.
    class Changing
    {
    public:
        Changing(Rig &rig, Door door) : rig(rig), previous(std::exchange(rig.changingDoor, door)) {}
        ~Changing() { rig.changingDoor = previous; }
        Changing(const Changing &) = delete;
        Changing &operator=(const Changing &) = delete;

    private:
        Rig &rig;
        Door previous;
    };
    // The document's unsaved state, as the window works it out at each change;
    // an edit made in the window (outside a Changing of another door) marks
    // the unsaved work as the person's until the document is back as saved.
    void SetDocumentModified(bool modified);
    void NoteEdit()
    {
        if (changingDoor == Door::Window)
            personsEdits = documentModified;
    }
    bool PersonsUnsavedWork() const { return documentModified && personsEdits; }
    // May `door` change the document (Asking), or replace it entirely (also
    // UnsavedWork for a script over the person's work, unless it discards it)?
    RigResult MayChangeDocument(Door door) const;
    RigResult MayReplaceDocument(Door door, bool discarding) const;
    // A script said the person's unsaved work may go: it no longer holds the
    // script back, and the log says so.
    void DiscardPersonsWork();

    // The Start line of the event log, once the timer thread's priority is
    // known (or the run ends first).
    void LogStartWhenKnown(bool runEnding);
    // One line in the log when port and player events are logged.
    void LogEvent(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The system's text for an error code, without a line end.
    static std::string SystemErrorText(DWORD errorCode);

signals:
    // The port's or the player's state changed.
    void StateChanged();
    // A port opened fully, under the list's name as the system's bytes (for
    // the status line).
    void Opened(const std::string &name);
    // A run ended: why, as scripts read it ("stopped in the window", "stopped
    // by a script", "port closed", or the system's text of a write error).
    void RunEnded(const QString &reason);
    // A playing run started again from the first byte; no run ended.
    void RunRestarted();
    // A step's write failed and ended the run; the window shows the box.
    void WriteFailed(const RigResult &result);
    // The step period is shorter than a byte's time on the serial line: the
    // bytes would pile up unsent. Said once per rate and period while the
    // port stays open, also in the log whatever its settings.
    void LineTooSlow(const QString &text);

private:
    // Run from the event loop when the timer thread or the writer has handed
    // something over under a lock of ours; the wake-up itself carries nothing,
    // so no data crosses threads where ThreadSanitizer cannot see it.
    Q_INVOKABLE void DeliverWriteErrors();
    Q_INVOKABLE void DeliverPulseEnd();
    Q_INVOKABLE void DeliverStreamErrors();
    void ReportStreamError(const std::string &text);
    // The crystal-timed port's stream ends, its pins left at the step shown.
    void EndStream();
    // The safe byte on the crystal-timed port (ending its stream, if any).
    RigResult CrystalSafeState();
    // Ends a run, sets the safe state, and closes the crystal-timed port.
    RigResult CloseCrystal();
    // The crystal-timed port's step as a row, for the position shown; the
    // run's first underrun logged.
    void ShowCrystalPosition();
    // The crystal-timed run's steps the pins have shown, moved into the
    // player's record; at the stream's end, the rest dropped.
    void DrainCrystalSteps();
    void EndCrystalRecord();
    // Holds the steps handed over between two drains and the lead ahead of
    // the pins at 1 µs steps (8 MB).
    static constexpr std::size_t CrystalRecordRing = 1 << 18;
    // Answers the pulse under way, if any: with its own end when the player
    // has reported it, else as cut short.
    void FinishPulse();
    // Logs how the pulse under way went and answers its caller once: an
    // empty `failure` is a pulse sent in full.
    void AnswerPulse(const std::string &failure, DWORD error);
    // A pulse on the crystal-timed port: streamed, watched until its rest
    // byte is on the pins, or failed with its stream.
    void CrystalPulse(std::uint8_t value, std::int32_t widthMs, Done done);
    void WatchCrystalPulse();
    bool FailCrystalPulse(const std::string &text);
    Q_INVOKABLE void DeliverBytes()
    {
        if (!ended)
            writer.Deliver();
    }

    void SetState(PortState port, PlayerState player);
    // Closes the channel, logs it and announces the port closed.
    void CloseChannel(PlayerState playing);
    // Ends a run that is open: no step follows; logs its Stop line and, when
    // `reason` is not empty, announces its end.
    void EndRun(const QString &reason);
    void HoldUntilOpen(std::int32_t periodMs);
    bool StartPlayer(std::int32_t periodMs);
    void OpenWaitEnded();
    void ReportWriteError(DWORD error);
    void WarnIfLineTooSlow(std::int32_t periodMs);
    // The byte the safe state sets, when a port is open, not closing, and
    // the state is not Leave (nor FirstRow of an empty pattern).
    std::optional<std::uint8_t> SafeByte() const;
    // The byte the safe state sets, whether a port is open or not.
    std::optional<std::uint8_t> SafeStateByte() const;
    // Logs a safe byte's outcome: Done, or SafeStateFailed with the system's text.
    RigResult SafeStateResult(std::uint8_t byte, DWORD error);
    // The same for a failure given as the person's text (empty: the byte is out).
    RigResult SafeStateResult(std::uint8_t byte, const std::string &failure, DWORD error);
    // The safe byte with the player stopped: written here, or on the writer's
    // thread with `done` called once it is out (cut short counts as done).
    RigResult WriteSafeStateNow();
    void WriteSafeStateLater(Done done);
    // The channel of the close numbered `ticket` closes, if that close is still under way.
    void FinishClose(std::uint64_t ticket);
    RigResult PortFailure(RigCode code, const char *caption, DWORD error) const;

    std::function<RigSettings()> settings;
    std::atomic<std::int32_t> &position;
    PortState portState = PortState::Closed;
    PlayerState playerState = PlayerState::Idle;
    std::string portName;
    QTimer openWait;
    QTimer recordDrain;
    bool portTouched = false;
    // A close waits for its safe byte; each close has a number of its own.
    bool closing = false;
    std::uint64_t closeTicket = 0;
    bool ended = false;
    std::int32_t heldPeriod = 0;
    // The open serial line's rate (0: no serial line open), and the rate and
    // period last warned of as too fast for it.
    std::uint32_t lineBaud = 0;
    std::pair<std::uint32_t, std::int32_t> warnedLine{0, 0};
    bool runOpen = false;
    bool startLogged = false;
    std::int32_t runRows = 0;
    std::int32_t runPeriod = 0;
    int questions = 0;
    bool documentModified = false;
    bool personsEdits = false;
    Door changingDoor = Door::Window;
    // Write errors of the player's steps, handed over from the timer thread.
    std::mutex reportsMutex;
    std::vector<DWORD> reports;
    // The pulse under way: its caller, its value and width for the log, and
    // its end as the timer thread reported it (under reportsMutex).
    Done pulseDone;
    std::uint8_t pulseValue = 0;
    std::int32_t pulseWidthMs = 0;
    std::optional<DWORD> pulseEnd;
    // The crystal-timed stream's failures, handed over from its thread (under
    // reportsMutex).
    std::vector<std::string> streamErrors;
    // The crystal-timed port open and where it is; last, so that its thread
    // has ended before anything it reaches goes.
    FtdiInterface crystalWhere;
    std::int64_t crystalStepNs = 0;
    bool underrunLogged = false;
    // A pulse's steps on the crystal-timed port, and its watch.
    std::int64_t crystalPulseSteps = 0;
    QTimer crystalPulseWatch;
    // The crystal-timed run's steps as its thread asks for their bytes, ahead
    // of the pins (made at the first such run); those not shown yet; the
    // first step's time and the ring's losses before this run.
    std::unique_ptr<StepRing> crystalSteps;
    std::deque<StepEntry> crystalPending;
    std::optional<std::int64_t> crystalFirstNs;
    std::uint64_t crystalLostBefore = 0;
    std::unique_ptr<CrystalPort> crystal;
};
