// The multimedia timer on Windows: the system's timer behind the layer's
// timeSetEvent and timeKillEvent, held to the contract of MmTimer.h.
#include "platform/timer/MmTimer.h"

#include "support/WineCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Counter
{
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<UINT> killAt{0}; // the call on which the callback kills its own timer
    std::atomic<UINT> id{0};
    std::atomic<MMRESULT> ownKill{~MMRESULT{0}};
    std::chrono::milliseconds stallOnSecond{0};
    std::mutex lock;
    std::vector<Clock::time_point> times;
};

void CALLBACK Count(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &counter = *reinterpret_cast<Counter *>(user);
    ++counter.inside;
    const int call = ++counter.calls;
    {
        std::lock_guard guard(counter.lock);
        counter.times.push_back(Clock::now());
    }
    if (call == 2 && counter.stallOnSecond.count() > 0)
        std::this_thread::sleep_for(counter.stallOnSecond);
    if (counter.killAt != 0 && static_cast<UINT>(call) == counter.killAt)
        counter.ownKill = mmtimer::timeKillEvent(counter.id);
    --counter.inside;
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs another timer for a few steps: time enough for a timer that should not
// run to have shown a step.
void LetAFewStepsPass()
{
    Counter witness;
    const UINT id = mmtimer::timeSetEvent(5, 0, Count, reinterpret_cast<DWORD_PTR>(&witness),
                                          TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(WaitUntil([&] { return witness.calls >= 5; }));
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
}

class MmTimerWin : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(timeBeginPeriod(1), MMRESULT{TIMERR_NOERROR}); }
    void TearDown() override { timeEndPeriod(1); }

    UINT Start(Counter &counter, UINT delay, UINT type = TIME_PERIODIC)
    {
        const UINT id =
            mmtimer::timeSetEvent(delay, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), type | TIME_KILL_SYNCHRONOUS);
        counter.id = id;
        return id;
    }
};

TEST_F(MmTimerWin, PeriodicStepsAreCountedInTheFigures)
{
    Counter counter;
    const UINT id = Start(counter, 5);
    ASSERT_NE(id, 0u);
    const auto figures = timeGetEventFigures(id);
    ASSERT_TRUE(figures);
    EXPECT_TRUE(WaitUntil([&] { return counter.calls >= 20; }));
    ASSERT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
    EXPECT_EQ(figures->steps.load(), std::uint64_t(counter.calls.load()));
    EXPECT_EQ(figures->policy.load(), TimerPolicy::Normal);
    // Held, the figures outlive the timer; asked for by id, they are gone with it.
    EXPECT_FALSE(timeGetEventFigures(id));
}

TEST_F(MmTimerWin, IdsAreNeverReusedAndAKilledOrUnknownIdIsRefused)
{
    std::set<UINT> ids;
    for (int i = 0; i < 5; ++i) {
        Counter counter;
        const UINT id = Start(counter, 50);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(ids.insert(id).second);
        EXPECT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
        EXPECT_EQ(mmtimer::timeKillEvent(id), MMRESULT{MMSYSERR_INVALPARAM});
    }
    // The system's own timeKillEvent gives 97 for an unknown id under Wine;
    // the layer answers as Windows documents.
    EXPECT_EQ(mmtimer::timeKillEvent(0x7FFFFFF0), MMRESULT{MMSYSERR_INVALPARAM});
}

TEST_F(MmTimerWin, RefusesWhatItCannotRun)
{
    Counter counter;
    EXPECT_EQ(mmtimer::timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS), 0u);
    EXPECT_EQ(mmtimer::timeSetEvent(10, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), 0x10), 0u);
    EXPECT_EQ(mmtimer::timeSetEvent(0, 0, Count, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC), 0u);
    LetAFewStepsPass();
    EXPECT_EQ(counter.calls.load(), 0);
}

TEST_F(MmTimerWin, OneShotRunsOnceAndIsThenUnknown)
{
    Counter counter;
    const UINT id = Start(counter, 10, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitUntil([&] { return counter.calls >= 1; }));
    LetAFewStepsPass();
    EXPECT_EQ(counter.calls.load(), 1);
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMRESULT{MMSYSERR_INVALPARAM});
}

// A step that overruns: the deadlines it passed are skipped and counted, and
// the steps after it keep their period (Wine's own timer makes them up in a
// burst; the layer does not pass that on).
TEST_F(MmTimerWin, AnOverrunSkipsTheMissedStepsInsteadOfABurst)
{
    Counter counter;
    counter.stallOnSecond = 100ms;
    // Before the timer starts, so every deadline it has falls after it.
    const auto start = Clock::now();
    const UINT id = Start(counter, 10);
    ASSERT_NE(id, 0u);
    const auto figures = timeGetEventFigures(id);
    // The stall and a few steps after it.
    EXPECT_TRUE(WaitUntil([&] { return counter.calls >= 8; }));
    ASSERT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
    const auto deadlines = std::uint64_t((Clock::now() - start) / 10ms) + 1;
    // Every deadline is either served once or skipped, never served twice.
    EXPECT_GE(figures->skipped.load(), 7u);
    EXPECT_LE(figures->steps.load() + figures->skipped.load(), deadlines);
    EXPECT_EQ(figures->steps.load(), std::uint64_t(counter.calls.load()));
}

// A step that did nothing (the player with no port open) says so: under Wine
// late callbacks would otherwise count as skipped deadlines with nothing written.
TEST_F(MmTimerWin, IdleStepsStayOutOfTheFigures)
{
    static std::atomic<int> idleSteps{0};
    idleSteps = 0;
    const auto idle = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
        std::this_thread::sleep_for(30ms); // past a few 10 ms deadlines
        timeMarkStepIdle();
        ++idleSteps;
    };
    const UINT id = mmtimer::timeSetEvent(10, 0, idle, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    const auto figures = timeGetEventFigures(id);
    ASSERT_TRUE(figures);
    WaitUntil([] { return idleSteps >= 3; });
    ASSERT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
    ASSERT_GE(idleSteps.load(), 3);
    EXPECT_EQ(figures->steps.load(), std::uint64_t(idleSteps.load()));
    EXPECT_EQ(figures->skipped.load(), 0u);
    EXPECT_EQ(figures->worstLatenessNs.load(), 0);
}

TEST_F(MmTimerWin, TakesDelaysUpToTheDocumentedMaximum)
{
    SKIP_UNDER_WINE("the longest delay is 65,535 ms, not the 1,000,000 ms of timeGetDevCaps on Windows");
    Counter counter;
    const UINT id = Start(counter, 1000000);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMRESULT{TIMERR_NOERROR});
}

} // namespace
