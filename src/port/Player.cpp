#include "port/Player.h"

#include "pattern/PatternStore.h"
#include "platform/timer/MmTimer.h"
#include "port/PortChannel.h"

#include <cerrno>
#include <thread>

namespace {

constexpr UINT timerResolutionMs = 1;

} // namespace

Player::Player(PortChannel &channel, PatternStore &store) : Player(channel, store, ownTimerId, ownPosition) {}

Player::Player(PortChannel &channel, PatternStore &store, std::atomic<UINT> &timerId,
               std::atomic<std::int32_t> &position)
    : timerId(timerId), currentPosition(position), channel(channel), store(store), lock(store.Lock())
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
    stepping = true;
    struct Done
    {
        std::atomic<bool> &flag;
        ~Done() { flag = false; }
    } done{stepping};
    if (stopping)
        return;

    HANDLE port;
    std::uint8_t byte;
    std::int32_t previous;
    std::int32_t position;
    {
        ScopedLock<Mutex> guard(lock);
        port = channel.Handle();
        // No port: skip the step and keep the place in the pattern.
        if (port == INVALID_HANDLE_VALUE)
            return;
        const std::vector<std::uint8_t> &bytes = store.Bytes();
        if (bytes.empty())
            return;
        previous = currentPosition.load(std::memory_order_relaxed);
        position = previous + 1;
        if (static_cast<std::uint32_t>(position) >= bytes.size())
            position = 0; // past the end, or the pattern has shrunk under the position
        currentPosition.store(position, std::memory_order_relaxed);
        byte = bytes[static_cast<std::size_t>(position)];
        writing = true;
    }

    const DWORD error = PortChannel::Write(port, byte);
    if (error == 0) {
        writing = false;
        return;
    }
    // Cut short by Close, Open or Stop: the user asked for it, nothing to
    // report, and the byte was not written, so the place in the pattern stays.
    if (error == ECANCELED || channel.IsStale(port)) {
        ScopedLock<Mutex> guard(lock);
        if (currentPosition.load(std::memory_order_relaxed) == position)
            currentPosition.store(previous, std::memory_order_relaxed);
        writing = false;
        return;
    }
    writing = false;
    // This run is over: no further byte, and so no second report for it. A kill
    // from the timer's own step returns at once.
    const UINT running = timerId.exchange(0);
    if (running != 0)
        timeKillEvent(running);
    if (onWriteError)
        onWriteError(error);
}

void Player::KillTimer()
{
    const UINT running = timerId.exchange(0);
    if (running == 0)
        return;
    // A step already past its check may be waiting on a stalled port: wake it
    // until it has ended, so the synchronous kill below does not wait out the
    // write's time-out. Steps that begin now return at once.
    stopping = true;
    while (stepping) {
        channel.CancelWrite();
        std::this_thread::yield();
    }
    timeKillEvent(running);
    stopping = false;
}

bool Player::Start(std::int32_t periodMs)
{
    KillTimer();
    currentPosition = -1;
    // The id is stored before a step of the new timer can fail (the step takes
    // the lock before it writes), so a failing step always finds its own timer
    // to kill. A negative period becomes a huge delay, refused.
    ScopedLock<Mutex> guard(lock);
    timerId = timeSetEvent(static_cast<UINT>(periodMs), 0, PlayerStep, reinterpret_cast<DWORD_PTR>(this),
                           TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    // Taken under the lock, before a failing step can end the timer.
    timing = timeGetEventFigures(timerId);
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
