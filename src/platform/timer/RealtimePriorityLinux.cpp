#include "platform/timer/RealtimePriority.h"

#include "platform/timer/RealtimeKit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A runaway is a thread that has not slept for this long. A timer step sleeps
// every period (a millisecond at the finest) after microseconds of work, so
// this is a thousand times what a working step ever uses, yet short enough that
// the desktop only stutters before the kernel steps in.
constexpr rlim_t preferredHardLimitUs = 200'000;

void DemoteRunaway(int signal)
{
    const int saved = errno;
    const int current = sched_getscheduler(0);
    const int policy = current & ~SCHED_RESET_ON_FORK;
    if (current != -1 && (policy == SCHED_FIFO || policy == SCHED_RR)) {
        // The runaway itself. An ordinary user may not clear reset-on-fork,
        // so the flag is kept or the change would be refused.
        const sched_param normal{};
        sched_setscheduler(0, SCHED_OTHER | (current & SCHED_RESET_ON_FORK), &normal);
    } else {
        // Not ours to absorb (RLIMIT_CPU, or sent by someone): the default action.
        std::signal(signal, SIG_DFL);
        raise(signal);
    }
    errno = saved;
}

void GuardAgainstRunaways()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction current
        {};
        if (sigaction(SIGXCPU, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            return; // the program handles it itself
        struct sigaction guard
        {};
        guard.sa_handler = DemoteRunaway;
        sigemptyset(&guard.sa_mask);
        guard.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &guard, nullptr);
    });
}

bool LimitRealtimeTime(std::int64_t announcedMax)
{
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0)
        return false;
    const auto limit = ChooseRealtimeTimeLimit(announcedMax, {current.rlim_cur, current.rlim_max});
    if (!limit)
        return false;
    const rlimit wanted{limit->soft, limit->hard};
    return setrlimit(RLIMIT_RTTIME, &wanted) == 0;
}

} // namespace

bool RequestRealtimePriority()
{
    sched_param param{};
    param.sched_priority = timerRealtimePriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

pid_t CurrentThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

std::optional<RealtimeTimeLimit> ChooseRealtimeTimeLimit(std::int64_t announcedMax, RealtimeTimeLimit current)
{
    if (announcedMax <= 0)
        return std::nullopt;
    const rlim_t hard = std::min({preferredHardLimitUs, rlim_t(announcedMax), current.hard});
    if (hard < 2)
        return std::nullopt; // no room for a warning before the kill
    // Half way: the warning (SIGXCPU) comes well before the kill (SIGKILL).
    return RealtimeTimeLimit{std::min(hard / 2, current.soft), hard};
}

bool PromoteThroughRealtimeKit(pid_t tid, const std::function<bool()> &stillWanted)
{
    const auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };
    std::optional<RealtimeKitLimits> limits;
    for (int attempt = 0; attempt < realtimeKitAttempts && !limits; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(realtimeKitRetryMs));
        if (!wanted())
            return false;
        limits = RealtimeKitReadLimits(realtimeKitTimeoutMs);
    }
    if (!limits || limits->maxRealtimePriority < 1)
        return false;
    if (!LimitRealtimeTime(limits->rttimeUSecMax))
        return false;
    GuardAgainstRunaways();
    const int priority = std::min(timerRealtimePriority, limits->maxRealtimePriority);
    if (!wanted())
        return false;
    return RealtimeKitMakeThreadRealtime(std::uint64_t(tid), std::uint32_t(priority), realtimeKitTimeoutMs);
}
