// A periodic timer for the real-time scripts to look at from outside: it runs
// the platform timer as the program does and answers commands on stdin.
//
//   ready    printed once the first steps have run: "ready pid P tid T"
//   steps    prints the steps run so far: "steps N"
//   runaway  the next step spins on the CPU for a while without sleeping
//   stop     kills the timer synchronously and exits 0
//
// Usage: quenlow-timer-probe [PERIOD_MS [RUNAWAY_CPU_MS]]
#include "platform/timer/MmTimer.h"
#include "platform/timer/RealtimePriority.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

namespace {

constexpr int stepsBeforeReady = 50;

struct Probe
{
    std::atomic<long> steps{0};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> runaway{false};
    std::int64_t runawayCpuNs = 0;
    std::mutex lock;
    std::condition_variable stepped;
};

std::int64_t ThreadCpuNs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

void Step(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &probe = *reinterpret_cast<Probe *>(user);
    probe.tid = CurrentThreadId();
    if (probe.runaway.exchange(false)) {
        // Counted as CPU time, not wall time: only running without a sleep
        // counts against the real-time limit.
        const std::int64_t until = ThreadCpuNs() + probe.runawayCpuNs;
        while (ThreadCpuNs() < until) {
        }
    }
    {
        std::lock_guard guard(probe.lock);
        ++probe.steps;
    }
    probe.stepped.notify_all();
}

} // namespace

int main(int argc, char **argv)
{
    const UINT periodMs = argc > 1 ? UINT(std::atoi(argv[1])) : 1;
    Probe probe;
    probe.runawayCpuNs = std::int64_t(argc > 2 ? std::atoi(argv[2]) : 400) * 1'000'000;

    timeBeginPeriod(1);
    const UINT id = mmtimer::timeSetEvent(periodMs, 0, Step, DWORD_PTR(&probe), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        std::cerr << "timer refused\n";
        return 2;
    }
    {
        std::unique_lock guard(probe.lock);
        probe.stepped.wait(guard, [&] { return probe.steps >= stepsBeforeReady; });
    }
    std::cout << "ready pid " << getpid() << " tid " << probe.tid << std::endl;

    for (std::string command; std::getline(std::cin, command);) {
        if (command == "steps")
            std::cout << "steps " << probe.steps << std::endl;
        else if (command == "runaway")
            probe.runaway = true;
        else if (command == "stop")
            break;
    }
    const MMRESULT killed = mmtimer::timeKillEvent(id);
    timeEndPeriod(1);
    std::cout << "stopped after " << probe.steps << " steps" << std::endl;
    return killed == TIMERR_NOERROR ? 0 : 3;
}
