// Real-time scheduling for timer threads: asked of the kernel directly, else of
// RealtimeKit, the way desktop audio software gets it for an ordinary user.
//
// Owns the process's RLIMIT_RTTIME while RealtimeKit is used, and the SIGXCPU
// guard that goes with it. Knows nothing of timers beyond a thread id.
//
// Rules:
// - Any refusal (no capability, no bus, no daemon, a slow bus) leaves the thread
//   at normal priority and is reported to no one.
// - Before asking RealtimeKit, RLIMIT_RTTIME is lowered to within what the
//   daemon announces: a real-time thread that runs on without ever blocking is
//   then signalled by the kernel instead of starving the desktop. A timer step
//   is microseconds of work between sleeps, and each sleep resets the count, so
//   a working timer never comes near it.
// - The kernel signals a runaway with SIGXCPU at the soft limit and kills the
//   process at the hard one. Unless the program handles SIGXCPU itself, a
//   handler is installed that puts the runaway thread back to normal priority,
//   so the program (and the user's unsaved work) lives on; a SIGXCPU that
//   reaches a normal thread (the CPU time limit) keeps its default action.
// - Free of Qt and of any bus library; the bus client is RealtimeKit.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/types.h>

// Low in the real-time range: above every normal thread, below the kernel's
// interrupt threads (50), which the port's own driver may need.
inline constexpr int timerRealtimePriority = 10;

// Longest a single bus answer is awaited. A desktop may start RealtimeKit only
// when the first request arrives, and polkit's first answer takes a while, so
// this is generous (D-Bus's own default is 25 s). The request runs beside the
// timer, never in its way, so this only bounds how long a stuck bus keeps it pending.
inline constexpr int realtimeKitTimeoutMs = 10000;
// A bus without RealtimeKit on it yet refuses at once: asked this many times
// in all, this far apart.
inline constexpr int realtimeKitAttempts = 3;
inline constexpr int realtimeKitRetryMs = 1000;

// The calling thread to SCHED_FIFO at timerRealtimePriority; false when refused.
bool RequestRealtimePriority();

// The calling thread's kernel id (what /proc and RealtimeKit call a thread).
pid_t CurrentThreadId();

// Asks RealtimeKit to make thread `tid` of this process real-time, after
// setting RLIMIT_RTTIME and the SIGXCPU guard. Blocks for the bus (each answer
// at most realtimeKitTimeoutMs, the limits asked up to realtimeKitAttempts
// times): call it on a thread of its own. `stillWanted`, when given, is asked
// before each request; false gives up (a thread that has ended meanwhile must
// not be raised, its id may name another). True when granted.
bool PromoteThroughRealtimeKit(pid_t tid, const std::function<bool()> &stillWanted = {});

struct RealtimeTimeLimit
{
    rlim_t soft;
    rlim_t hard;
};

// The RLIMIT_RTTIME to set (microseconds) for a daemon that accepts a hard
// limit of at most `announcedMax`, given the limit in force; nullopt when no
// limit can be set that the daemon accepts. Never raises a limit: an ordinary
// user could not take it back.
std::optional<RealtimeTimeLimit> ChooseRealtimeTimeLimit(std::int64_t announcedMax, RealtimeTimeLimit current);
