// Client of RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus), the
// desktop service that grants a bounded real-time priority to a thread of an
// ordinary user's process.
//
// Owns nothing between calls: each call opens a private connection to the
// system bus ($DBUS_SYSTEM_BUS_ADDRESS, else the standard socket) and closes it
// before returning, so it is safe from any thread and needs no event loop.
//
// Rules:
// - Every call waits at most `timeoutMs` for each answer of the bus; no bus, no
//   daemon, a refusal or a time-out all come back as "no" (nullopt, false) and
//   are never reported anywhere else.
// - The caller sets RLIMIT_RTTIME within the announced limit before asking:
//   the daemon refuses a process without it.
// - Plain declarations only: a build without a bus library supplies a version
//   of these two functions that always answers "no".
#pragma once

#include <cstdint>
#include <optional>

struct RealtimeKitLimits
{
    int maxRealtimePriority = 0;    // highest priority the daemon grants
    std::int64_t rttimeUSecMax = 0; // RLIMIT_RTTIME (hard) must be at most this, in microseconds
};

// Reads MaxRealtimePriority and RTTimeUSecMax.
std::optional<RealtimeKitLimits> RealtimeKitReadLimits(int timeoutMs);

// Asks for SCHED_RR at `priority` for the thread `tid` (a kernel thread id, as
// gettid returns) of this process. True once the daemon has granted it.
bool RealtimeKitMakeThreadRealtime(std::uint64_t tid, std::uint32_t priority, int timeoutMs);
