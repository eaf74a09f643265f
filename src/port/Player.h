// Player: writes the pattern to the open port, one byte per step of a periodic
// timer. Owns the run: Start and Stop, and the step, over the timer id and
// position its owner keeps (the main window's process-wide `timerId` and
// `currentPosition`).
//
// Threads: Start, Stop, StartUp, ShutDown and the destructor run on the GUI
// thread; Step runs on the timer's thread and receives its player through the
// timer's user argument. A step takes the pattern lock only to read the handle,
// move the position and copy its byte; the write itself runs outside the lock,
// so no GUI-thread call waits behind a stalled port. No holder of that lock
// copies or frees a pattern under it, and it passes on the step's priority
// (Mutex.h), so the step never waits behind the window's work. A step that
// writes no byte (no port, a cancelled or failed write) is left out of the
// timer's figures, whose lateness is read once the write has returned. A write cut short by Close
// or Stop ends quietly; any other failed write ends the run and is handed to
// `onWriteError` (set before the first Start) on the timer's thread.
//
// Stop, Start, ShutDown and the destructor return only once no step of this
// player runs, a step that has ended the run itself and is still inside
// `onWriteError` included; a step waiting on a stalled write is cut short
// first. So `onWriteError` must not wait for the thread that stops the player.
// Called from inside `onWriteError` (the step's own thread), Stop and ShutDown
// wait only for other steps.
//
// Each step that writes a byte (or fails to) is recorded: its deadline, when
// its write returned, the byte and the outcome go into a ring the GUI thread
// drains into the run's record (DrainRecord). No Qt, no window.
#pragma once

#include "common/Mutex.h"
#include "platform/WinTypes.h"
#include "port/RunRecord.h"
#include "port/StepRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class PatternStore;
class PortChannel;
struct TimerFigures;

class Player
{
public:
    // `timerId` and `position` are the owner's and outlive the player.
    Player(PortChannel &channel, PatternStore &store, std::atomic<UINT> &timerId, std::atomic<std::int32_t> &position);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Starts, or restarts from the first byte, with this period in ms. A
    // period the timer refuses (0, negative, too long) leaves the player
    // stopped, silently: false.
    bool Start(std::int32_t periodMs);
    // Afterwards no step of this player runs (see above) and the position is -1.
    void Stop();
    // A pulse instead of the pattern: `value` at the first step of a 1 ms
    // timer, `rest` at the step `widthMs` later, then the timer ends itself and
    // `onPulseEnd` hears how it went (0, or the failed write's error) on the
    // timer's thread. A write cut short by Close, Open or Stop ends it
    // quietly. Start and Stop end a pulse under way. False when the timer
    // refused, or `widthMs` is not positive.
    bool Pulse(std::uint8_t value, std::uint8_t rest, std::int32_t widthMs);
    // A pulse's timer runs. GUI thread.
    bool Pulsing() const { return pulsing && timerId.load() != 0; }
    // The fine timer resolution, asked for while the player may run.
    void StartUp();
    void ShutDown();

    // One step; the timer calls it through PlayerStep.
    void Step();
    // A step has left the lock and its write has not ended yet. Read under the
    // lock, false means every byte of the steps so far has reached the port.
    bool WriteInFlight() const { return writing; }
    // The punctuality of the latest run, kept after it ends; null before the
    // first Start. GUI thread, as Start is.
    std::shared_ptr<const TimerFigures> Timing() const { return timing; }

    // The latest run's steps, as far as drained. GUI thread.
    const RunRecord &Record() const { return record; }
    // Moves the steps recorded since the last drain into the record. GUI thread.
    void DrainRecord();
    // A run another clock times (a crystal-timed port's) is kept in the same
    // record, so the run's view and its exports read one: BeginRecord starts
    // it, Note adds its steps, oldest first, and NoteLost counts its steps
    // lost on the way. GUI thread.
    void BeginRecord(std::int64_t periodNs);
    void Note(const StepEntry &entry) { record.Append(entry); }
    void NoteLost(std::uint64_t count);

    // Id of the running periodic timer, 0 when none runs.
    UINT TimerId() const { return timerId.load(); }
    // Index of the byte last written (or whose write failed); -1 since Start or Stop.
    std::int32_t CurrentPosition() const { return currentPosition.load(); }

    std::function<void(DWORD error)> onWriteError;
    std::function<void(DWORD error)> onPulseEnd;

private:
    void KillTimer();
    void PulseStep();

    PortChannel &channel;
    PatternStore &store;
    Mutex &lock;
    std::atomic<UINT> &timerId;
    std::atomic<std::int32_t> &currentPosition;
    // Steps of this player running now (a failing step may still run beside the
    // next run's first step when onWriteError restarts the player).
    std::atomic<int> steps{0};
    // Stop's hand-shake with a step under way, so a kill never sits out a write.
    std::atomic<bool> stopping{false};
    std::atomic<bool> writing{false};
    // The pulse the timer plays, set before its timer starts: its bytes, its
    // width in steps, and the step its value reached the port at (0: not yet).
    std::atomic<bool> pulsing{false};
    std::uint8_t pulseValue = 0;
    std::uint8_t pulseRest = 0;
    std::int64_t pulseWidth = 0;
    std::int64_t pulseSetAt = 0;
    bool resolutionAsked = false;
    std::shared_ptr<const TimerFigures> timing;
    // Filled by the steps, drained by the GUI thread; holds about a minute of
    // 1 ms steps between drains.
    StepRing ring{1 << 16};
    RunRecord record;
    std::uint64_t lostBeforeRun = 0;
    std::uint64_t lostElsewhere = 0;
};

// The timer callback: `user` is the Player to step.
void PlayerStep(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
