#include "port/Player.h"

#include "pattern/PatternStore.h"
#include "platform/errors/LastError.h"
#include "platform/timer/MmTimer.h"
#include "port/PortChannel.h"

#include <chrono>
#include <thread>

namespace {

constexpr UINT timerResolutionMs = 1;

// The player whose step runs on this thread, so that a Stop from inside that
// step's onWriteError does not wait for the step that called it.
thread_local const Player *steppingPlayer = nullptr;

} // namespace

Player::Player(PortChannel &channel, PatternStore &store, std::atomic<UINT> &timerId,
               std::atomic<std::int32_t> &position)
    : channel(channel), store(store), lock(store.Lock()), timerId(timerId), currentPosition(position)
{}

Player::~Player()
{
    ShutDown();
}

void PlayerStep(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    reinterpret_cast<Player *>(user)->Step();
}

void Player::Step()
{
    steps.fetch_add(1);
    // The step's last touch of its player: once the count drops, a waiting
    // Stop may return and the player may be destroyed.
    struct Done
    {
        std::atomic<int> &steps;
        const Player *outer;
        ~Done()
        {
            steppingPlayer = outer;
            steps.fetch_sub(1);
        }
    } done{steps, steppingPlayer};
    steppingPlayer = this;
    if (stopping) {
        timeMarkStepIdle();
        return;
    }
    if (pulsing) {
        PulseStep();
        return;
    }

    HANDLE port = INVALID_HANDLE_VALUE;
    std::uint64_t openGeneration = 0;
    std::uint8_t byte = 0;
    std::int32_t previous = -1;
    std::int32_t position = -1;
    {
        // One short hold of the pattern lock, which also guards the handle:
        // nothing here copies, allocates or frees.
        ScopedLock<Mutex> guard(lock);
        port = channel.Handle();
        openGeneration = channel.Generation();
        const std::size_t size = store.HeldSize();
        // No port: skip the step and keep the place in the pattern.
        if (port == INVALID_HANDLE_VALUE || size == 0) {
            timeMarkStepIdle();
            return;
        }
        previous = currentPosition.load(std::memory_order_relaxed);
        position = previous + 1;
        if (static_cast<std::uint32_t>(position) >= size)
            position = 0; // past the end, or the pattern has shrunk under the position
        currentPosition.store(position, std::memory_order_relaxed);
        byte = store.HeldByte(static_cast<std::size_t>(position));
        writing = true;
    }

    const DWORD error = PortChannel::Write(port, byte);
    const auto note = [&](StepOutcome outcome) {
        const TimerStep due = timeCurrentStep();
        ring.Push(
            StepEntry{due.number, due.dueNs, timeMonotonicNs(), static_cast<std::uint32_t>(due.passed), byte, outcome});
    };
    if (error == 0) {
        note(StepOutcome::Written);
        writing = false;
        return;
    }
    // No byte reached the port: the timer leaves this step out of its figures.
    timeMarkStepIdle();
    // Cut short by Close, Open or Stop: the user asked for it, nothing to
    // report, and the byte was not written, so the place in the pattern stays.
    if (error == ERROR_OPERATION_ABORTED || channel.IsStale(openGeneration)) {
        ScopedLock<Mutex> guard(lock);
        if (currentPosition.load(std::memory_order_relaxed) == position)
            currentPosition.store(previous, std::memory_order_relaxed);
        writing = false;
        return;
    }
    note(StepOutcome::Failed);
    writing = false;
    // This run is over: no further byte, and so no second report for it. A kill
    // from the timer's own step returns at once; Stop still waits for this step.
    const UINT running = timerId.exchange(0);
    if (running != 0)
        mmtimer::timeKillEvent(running);
    if (onWriteError)
        onWriteError(error);
}

void Player::PulseStep()
{
    const std::int64_t step = timeCurrentStep().number;
    // A late timer may serve a later deadline than the one due: the rest
    // byte goes at the first step at or past the width.
    const bool last = pulseSetAt != 0;
    if (last && step < pulseSetAt + pulseWidth) {
        timeMarkStepIdle();
        return;
    }
    HANDLE port = INVALID_HANDLE_VALUE;
    std::uint64_t openGeneration = 0;
    {
        ScopedLock<Mutex> guard(lock);
        port = channel.Handle();
        openGeneration = channel.Generation();
        writing = port != INVALID_HANDLE_VALUE;
    }
    // No port: closed under it, which cuts the pulse short.
    const DWORD error = port == INVALID_HANDLE_VALUE ? ERROR_OPERATION_ABORTED
                                                     : PortChannel::Write(port, last ? pulseRest : pulseValue);
    writing = false;
    if (error == 0 && !last) {
        pulseSetAt = step;
        return;
    }
    if (error != 0)
        timeMarkStepIdle();
    // The pulse is over, its rest byte written or a write failed: no further step.
    const UINT running = timerId.exchange(0);
    if (running != 0)
        mmtimer::timeKillEvent(running);
    // Cut short by Close, Open or Stop: whoever cut it answers for the lines.
    if (error == ERROR_OPERATION_ABORTED || channel.IsStale(openGeneration))
        return;
    if (onPulseEnd)
        onPulseEnd(error);
}

void Player::KillTimer()
{
    const UINT running = timerId.exchange(0);
    // A step may still run with no timer left: one whose write failed has
    // killed its own timer and may be inside onWriteError. Every step but the
    // caller's own is waited for. One already past its check may be waiting on
    // a stalled port: it is woken until it has ended, so neither this wait nor
    // the synchronous kill below sits out the write's time-out. Steps that
    // begin now return at once.
    const int own = steppingPlayer == this ? 1 : 0;
    stopping = true;
    for (int round = 0; steps.load() > own; ++round) {
        if (writing)
            channel.CancelWrite();
        if (round < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100)); // a slow onWriteError
    }
    if (running != 0)
        mmtimer::timeKillEvent(running);
    stopping = false;
    pulsing = false;
}

void Player::DrainRecord()
{
    ring.Drain([this](const StepEntry &entry) { record.Append(entry); });
    record.SetLost(ring.Dropped() - lostBeforeRun + lostElsewhere);
}

void Player::BeginRecord(std::int64_t periodNs)
{
    DrainRecord();
    record.Begin(std::chrono::system_clock::now(), periodNs);
    lostBeforeRun = ring.Dropped();
    lostElsewhere = 0;
}

void Player::NoteLost(std::uint64_t count)
{
    lostElsewhere = count;
    record.SetLost(ring.Dropped() - lostBeforeRun + lostElsewhere);
}

bool Player::Start(std::int32_t periodMs)
{
    KillTimer();
    currentPosition = -1;
    // What the last run's steps left in the ring is theirs.
    BeginRecord(std::int64_t{periodMs} * 1'000'000);
    // The id is stored before a step of the new timer can fail (the step takes
    // the lock before it writes), so a failing step always finds its own timer
    // to kill. A negative period becomes a huge delay, refused.
    ScopedLock<Mutex> guard(lock);
    timerId = mmtimer::timeSetEvent(static_cast<UINT>(periodMs), 0, PlayerStep, reinterpret_cast<DWORD_PTR>(this),
                                    TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    // Taken under the lock, before a failing step can end the timer.
    timing = timeGetEventFigures(timerId);
    return timerId != 0;
}

bool Player::Pulse(std::uint8_t value, std::uint8_t rest, std::int32_t widthMs)
{
    KillTimer();
    if (widthMs <= 0)
        return false;
    pulseValue = value;
    pulseRest = rest;
    pulseWidth = widthMs;
    pulseSetAt = 0;
    pulsing = true;
    ScopedLock<Mutex> guard(lock);
    timerId = mmtimer::timeSetEvent(1, 0, PlayerStep, reinterpret_cast<DWORD_PTR>(this),
                                    TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (timerId == 0)
        pulsing = false;
    return timerId != 0;
}

void Player::Stop()
{
    KillTimer();
    currentPosition = -1;
}

void Player::StartUp()
{
    if (!resolutionAsked)
        timeBeginPeriod(timerResolutionMs);
    resolutionAsked = true;
}

void Player::ShutDown()
{
    KillTimer();
    if (resolutionAsked)
        timeEndPeriod(timerResolutionMs);
    resolutionAsked = false;
}
