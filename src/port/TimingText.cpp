#include "port/TimingText.h"

#include "platform/timer/MmTimer.h"

std::string PriorityText(const TimerFigures &figures)
{
    const int level = figures.priority.load();
    switch (figures.policy.load()) {
    case TimerPolicy::Fifo:
        return "real-time (SCHED_FIFO " + std::to_string(level) + ")";
    case TimerPolicy::RoundRobin:
        return "real-time (SCHED_RR " + std::to_string(level) + ")";
    case TimerPolicy::Normal:
        // Windows' multimedia timer calls back on a thread of its own priority (15: time-critical).
        return level == 0 ? "normal priority" : "normal scheduling, thread priority " + std::to_string(level);
    case TimerPolicy::Pending:
        break;
    }
    return "priority not yet known";
}
