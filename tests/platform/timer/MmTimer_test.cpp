// The multimedia timer: firing, overrun handling, synchronous kill (also from
// inside the callback), refusals and ids. Bounds are generous: the machine is
// shared, so only order, counts and "never" are asserted, not punctuality.
#include "platform/timer/MmTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Probe
{
    std::atomic<int> steps{0};
    std::atomic<bool> inStep{false};
    std::atomic<bool> killReturned{false};
    std::atomic<int> stepsAfterKill{0};
    std::atomic<bool> overlapped{false};
    std::atomic<UINT> seenId{0};
    std::chrono::milliseconds stepLength{0};
    int killAtStep = 0; // kill from inside the callback at this step
    std::atomic<MMRESULT> selfKillResult{0xFFFF};
    std::mutex timesLock;
    std::vector<Clock::time_point> starts;
    std::vector<Clock::time_point> ends;
};

void CALLBACK_Probe(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &probe = *reinterpret_cast<Probe *>(user);
    if (probe.inStep.exchange(true))
        probe.overlapped = true;
    if (probe.killReturned)
        ++probe.stepsAfterKill;
    probe.seenId = id;
    {
        std::lock_guard guard(probe.timesLock);
        probe.starts.push_back(Clock::now());
    }
    const int step = ++probe.steps;
    if (probe.stepLength.count() > 0 && step == 1)
        std::this_thread::sleep_for(probe.stepLength);
    if (probe.killAtStep == step)
        probe.selfKillResult = mmtimer::timeKillEvent(id);
    {
        std::lock_guard guard(probe.timesLock);
        probe.ends.push_back(Clock::now());
    }
    probe.inStep = false;
}

void Noop(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

DWORD_PTR UserOf(Probe &probe)
{
    return reinterpret_cast<DWORD_PTR>(&probe);
}

constexpr UINT periodicSync = TIME_PERIODIC | TIME_KILL_SYNCHRONOUS;

} // namespace

TEST(MmTimer, PeriodicTimerFiresAboutOncePerPeriodAndNeverOverlaps)
{
    Probe probe;
    const auto started = Clock::now();
    const UINT id = mmtimer::timeSetEvent(10, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();

    // Never more than one step per period (no catch-up bursts); at least a
    // third of them even on a loaded machine.
    EXPECT_LE(probe.steps, elapsedMs / 10 + 1);
    EXPECT_GE(probe.steps, 500 / 10 / 3);
    EXPECT_FALSE(probe.overlapped);
    EXPECT_EQ(probe.seenId, id);
}

TEST(MmTimer, OneShotFiresOnceAndIsGoneAfterwards)
{
    const std::size_t threadsBefore = ThreadCount();
    Probe probe;
    const UINT id = mmtimer::timeSetEvent(5, 0, CALLBACK_Probe, UserOf(probe), TIME_ONESHOT | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    // Once its thread has ended, nothing more can fire.
    ASSERT_TRUE(WaitFor([&] { return probe.steps == 1 && ThreadCount() <= threadsBefore; }));
    EXPECT_EQ(probe.steps, 1);
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, OverrunSkipsMissedDeadlinesInsteadOfBursting)
{
    Probe probe;
    probe.stepLength = 100ms; // the first step overruns twenty 5 ms periods
    const UINT id = mmtimer::timeSetEvent(5, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.steps >= 2; }));
    std::this_thread::sleep_for(60ms);
    ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);

    std::lock_guard guard(probe.timesLock);
    const auto firstEnd = probe.ends.front();
    const auto window = firstEnd + 50ms;
    int stepsInWindow = 0;
    for (const auto &start : probe.starts)
        if (start >= firstEnd && start < window)
            ++stepsInWindow;
    // Ten steps fit in 50 ms at 5 ms; a catch-up burst would add twenty more.
    EXPECT_LE(stepsInWindow, 15);
    EXPECT_GE(stepsInWindow, 1);
}

TEST(MmTimer, SynchronousKillWaitsForTheRunningStepAndNoneFollows)
{
    const std::size_t threadsBefore = ThreadCount();
    Probe probe;
    probe.stepLength = 50ms;
    const UINT id = mmtimer::timeSetEvent(1, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.inStep.load(); }));
    ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    probe.killReturned = true;
    EXPECT_FALSE(probe.inStep);
    const int stepsAtKill = probe.steps;
    // The kill has joined the timer's thread (a RealtimeKit request may outlive it briefly).
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; }));
    EXPECT_EQ(probe.steps, stepsAtKill);
    EXPECT_EQ(probe.stepsAfterKill, 0);
}

TEST(MmTimer, NoStepRunsAfterSynchronousKillAcrossManyRaces)
{
    // Kill at every phase of the cycle: while waiting, on the final approach,
    // in the middle of a step.
    const std::size_t threadsBefore = ThreadCount();
    for (int round = 0; round < 200; ++round) {
        Probe probe;
        const UINT id = mmtimer::timeSetEvent(1, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
        ASSERT_NE(id, 0u);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 37 % 3000));
        ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
        probe.killReturned = true;
        EXPECT_FALSE(probe.inStep);
        ASSERT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; })) << "round " << round;
        ASSERT_EQ(probe.stepsAfterKill, 0) << "round " << round;
    }
}

TEST(MmTimer, KillFromInsideTheCallbackStopsAtOnceAndLeavesNoThread)
{
    const std::size_t threadsBefore = ThreadCount();
    Probe probe;
    probe.killAtStep = 3;
    const UINT id = mmtimer::timeSetEvent(2, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
    ASSERT_NE(id, 0u);
    // Once its thread has ended, nothing more can run.
    ASSERT_TRUE(WaitFor([&] { return probe.steps >= 3 && ThreadCount() <= threadsBefore; }));
    EXPECT_EQ(probe.steps, 3);
    EXPECT_EQ(probe.selfKillResult, TIMERR_NOERROR);
    // Already killed: a second kill fails harmlessly.
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, KillWithoutSynchronousFlagStartsNoNewStep)
{
    const std::size_t threadsBefore = ThreadCount();
    Probe probe;
    const UINT id = mmtimer::timeSetEvent(1, 0, CALLBACK_Probe, UserOf(probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.steps >= 3; }));
    ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    const int atKill = probe.steps;
    // A step already under way may finish; then the thread ends by itself.
    ASSERT_TRUE(WaitFor([&] { return ThreadCount() <= threadsBefore; }));
    EXPECT_LE(probe.steps, atKill + 1);
    EXPECT_FALSE(probe.inStep);
}

TEST(MmTimer, LongPeriodIsKilledWithoutWaitingForIt)
{
    // A kill must wake a timer that sleeps toward a deadline 1000 s away; if it
    // did not, this test would hang until its time-out.
    const UINT id = mmtimer::timeSetEvent(TIME_MAX_PERIOD_MS, 0, Noop, 0, periodicSync);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
}

TEST(MmTimer, RefusesUnusableRequests)
{
    struct Case
    {
        UINT delay;
        LPTIMECALLBACK callback;
        UINT event;
    };
    const Case cases[] = {
        {0, Noop, periodicSync},
        {TIME_MAX_PERIOD_MS + 1, Noop, periodicSync},
        {static_cast<UINT>(-5), Noop, periodicSync}, // a negative period seen as unsigned
        {10, nullptr, periodicSync},
        {10, Noop, periodicSync | 0x0010}, // an event callback type that does not exist here
    };
    for (const auto &c : cases)
        EXPECT_EQ(mmtimer::timeSetEvent(c.delay, 0, c.callback, 0, c.event), 0u) << "delay " << c.delay;
}

TEST(MmTimer, IdsAreNeverZeroNorReused)
{
    std::set<UINT> seen;
    for (int i = 0; i < 100; ++i) {
        const UINT id = mmtimer::timeSetEvent(1000, 0, Noop, 0, periodicSync);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(seen.insert(id).second) << "id " << id << " reused";
        ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    }
}

TEST(MmTimer, KillOfUnknownIdIsRefused)
{
    EXPECT_EQ(mmtimer::timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mmtimer::timeKillEvent(0x7FFFFFFF), MMSYSERR_INVALPARAM);

    const UINT id = mmtimer::timeSetEvent(1000, 0, Noop, 0, periodicSync);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(mmtimer::timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MmTimer, ResolutionRequestsAreCountedAndMatched)
{
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO); // nothing to end

    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO); // not the value that was begun
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
}

TEST(MmTimer, TimerStillRunningAtExitIsStoppedCleanly)
{
    // Left running on purpose: static destruction must stop and join it
    // without a crash when this test program ends.
    EXPECT_NE(mmtimer::timeSetEvent(1, 0, Noop, 0, periodicSync), 0u);
}

// The timer's own figures: one step per callback, the deadlines an overrun
// skipped, a lateness at least the overrun's, a settled priority, and all of it
// still there, final, once the timer is gone.
TEST(MmTimer, FiguresCountStepsSkippedDeadlinesAndLatenessAndOutliveTheTimer)
{
    Probe probe;
    probe.stepLength = 100ms; // the first step overruns twenty 5 ms periods
    const UINT id = mmtimer::timeSetEvent(5, 0, CALLBACK_Probe, UserOf(probe), periodicSync);
    ASSERT_NE(id, 0u);
    const auto figures = timeGetEventFigures(id);
    ASSERT_NE(figures, nullptr);
    ASSERT_TRUE(WaitFor([&] { return probe.steps >= 5; }));
    ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeGetEventFigures(id), nullptr) << "no figures for a timer that has ended";

    EXPECT_EQ(figures->steps.load(), std::uint64_t(probe.steps.load()));
    // 100 ms at 5 ms: at least 18 deadlines went by during the first step.
    EXPECT_GE(figures->skipped.load(), 18u);
    // Lateness is read once the callback has returned: the overrun's own step
    // ended 100 ms after its deadline.
    EXPECT_GE(figures->worstLatenessNs.load(), 100'000'000);
    // Settled by the kernel's answer, or by RealtimeKit's (on its own thread).
    ASSERT_TRUE(WaitFor([&] { return figures->policy.load() != TimerPolicy::Pending; }));
    if (geteuid() == 0) {
        EXPECT_EQ(figures->policy.load(), TimerPolicy::Fifo);
        EXPECT_GT(figures->priority.load(), 0);
    }
}

// A step that did nothing (the player with no port open) says so: neither its
// lateness nor the deadlines passed before it count.
TEST(MmTimer, IdleStepsStayOutOfTheFigures)
{
    struct IdleProbe
    {
        bool idle;
        std::atomic<int> steps{0};
    };
    const auto step = [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto &probe = *reinterpret_cast<IdleProbe *>(user);
        std::this_thread::sleep_for(20ms); // past four 5 ms deadlines
        if (probe.idle)
            timeMarkStepIdle();
        ++probe.steps;
    };
    for (const bool idle : {false, true}) {
        IdleProbe probe{idle};
        const UINT id = mmtimer::timeSetEvent(5, 0, step, reinterpret_cast<DWORD_PTR>(&probe), periodicSync);
        ASSERT_NE(id, 0u);
        const auto figures = timeGetEventFigures(id);
        ASSERT_NE(figures, nullptr);
        ASSERT_TRUE(WaitFor([&] { return probe.steps >= 3; }));
        ASSERT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
        EXPECT_EQ(figures->steps.load(), std::uint64_t(probe.steps.load())) << "idle " << idle;
        if (idle) {
            EXPECT_EQ(figures->skipped.load(), 0u);
            EXPECT_EQ(figures->worstLatenessNs.load(), 0);
        } else {
            EXPECT_GE(figures->skipped.load(), 6u) << "three deadlines passed during each step";
            EXPECT_GE(figures->worstLatenessNs.load(), 20'000'000);
        }
    }
}

TEST(MmTimer, FiguresOfAnUnknownIdAreNull)
{
    EXPECT_EQ(timeGetEventFigures(0), nullptr);
    EXPECT_EQ(timeGetEventFigures(0xFFFFFFF0u), nullptr);
}
