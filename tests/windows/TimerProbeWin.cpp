// Prints how punctual the timer is at 1 ms on this system, as the layer runs it
// and with the callback thread raised by the two means Windows offers (thread
// priority, MMCSS), alone and beside busy threads. A measurement, not a test:
//   TimerProbeWin [seconds per run]
#include "platform/timer/MmTimer.h"

#include <avrt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

enum class Raise
{
    None,
    TimeCritical,
    Mmcss
};

// Shared between Run and the timer's callback thread, hence the atomics. raise can stay plain
// because it is set before the timer starts and only read afterwards.
struct Probe
{
    Raise raise = Raise::None;
    std::atomic<bool> raised{false};
    std::atomic<long long> step{0};
    std::atomic<int> priorityAfter{0};
    std::atomic<bool> mmcssTask{false};
};

void CALLBACK Step(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &probe = *reinterpret_cast<Probe *>(user);
    // exchange returns the old value, so only the first step raises the priority. It has to happen
    // inside the callback because both means act on the calling thread.
    if (!probe.raised.exchange(true)) {
        if (probe.raise == Raise::TimeCritical)
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        if (probe.raise == Raise::Mmcss) {
            DWORD task = 0;
            probe.mmcssTask = AvSetMmThreadCharacteristicsA("Pro Audio", &task) != nullptr;
        }
        probe.priorityAfter = GetThreadPriority(GetCurrentThread());
    }
    ++probe.step;
}

void Run(const char *name, Raise raise, int seconds, int busyThreads)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < busyThreads; ++i)
        busy.emplace_back([&] {
            // volatile keeps the compiler from dropping a loop whose result nobody uses.
            volatile unsigned long long x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    Probe probe;
    probe.raise = raise;
    timeBeginPeriod(1);
    // The callback gets a pointer to a local, so the timer must be gone before Run returns; the
    // synchronous flag makes the kill wait for a running callback.
    const UINT id =
        mmtimer::timeSetEvent(1, 0, Step, reinterpret_cast<DWORD_PTR>(&probe), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    // Fetched while the timer lives, since its id no longer finds the figures after the kill; the
    // held pointer keeps them readable.
    const auto figures = timeGetEventFigures(id);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    mmtimer::timeKillEvent(id);
    timeEndPeriod(1);
    stop = true;
    for (auto &thread : busy)
        thread.join();
    // Checked only after the joins: returning earlier would destroy joinable threads, which ends
    // the program.
    if (!figures) {
        std::printf("%-30s timer refused\n", name);
        return;
    }
    // Lateness is kept in nanoseconds, so 1,500,000 prints as 1.500 ms.
    std::printf("%-30s busy %d: steps %6llu  skipped %5llu  worst lateness %6.3f ms  priority %d -> %d%s\n", name,
                busyThreads, static_cast<unsigned long long>(figures->steps.load()),
                static_cast<unsigned long long>(figures->skipped.load()), figures->worstLatenessNs.load() / 1e6,
                figures->priority.load(), probe.priorityAfter.load(), probe.mmcssTask ? " (MMCSS task)" : "");
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number gives 0 from atoi and so runs for 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // hardware_concurrency may return 0 when the count is unknown.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Three runs on an idle system, then three with one busy thread per core: about 18 seconds at
    // the default length.
    for (const int busy : {0, cores}) {
        Run("as the system gives it", Raise::None, seconds, busy);
        Run("THREAD_PRIORITY_TIME_CRITICAL", Raise::TimeCritical, seconds, busy);
        Run("MMCSS \"Pro Audio\"", Raise::Mmcss, seconds, busy);
    }
}
