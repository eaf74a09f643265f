// StepRing: what the timer thread did at each step, handed to the GUI thread
// with no lock and no allocation. One thread pushes (the player's step; the
// steps of one player never overlap), one drains (the GUI thread). A full ring
// drops the newest entry and counts it, so the step never waits for the
// drainer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class StepOutcome : std::uint8_t
{
    Written,
    Failed,
};

// A crystal-timed port's step is due a whole number of its steps after the
// first one, and "written" when the port's clock puts it on the pins.
struct StepEntry
{
    std::int64_t number = 0;         // the timer's deadline, from 1 at the run's start
    std::int64_t dueNs = 0;          // that deadline, on the timers' monotonic clock
    std::int64_t writtenNs = 0;      // when the write returned, on the same clock
    std::uint32_t skippedBefore = 0; // deadlines passed with no step just before this one
    std::uint8_t byte = 0;
    StepOutcome outcome = StepOutcome::Written;
};

class StepRing
{
public:
    // `capacity` is rounded up to a power of two.
    explicit StepRing(std::size_t capacity);

    // The pushing thread only.
    void Push(const StepEntry &entry)
    {
        const std::uint64_t at = head.load(std::memory_order_relaxed);
        if (at - tail.load(std::memory_order_acquire) >= cells.size()) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        cells[at & mask] = entry;
        head.store(at + 1, std::memory_order_release);
    }

    // The draining thread only: hands each entry pushed since the last drain
    // to `take`, oldest first; returns how many.
    template <class Take>
    std::size_t Drain(Take &&take)
    {
        const std::uint64_t from = tail.load(std::memory_order_relaxed);
        const std::uint64_t to = head.load(std::memory_order_acquire);
        for (std::uint64_t at = from; at != to; ++at)
            take(cells[at & mask]);
        tail.store(to, std::memory_order_release);
        return static_cast<std::size_t>(to - from);
    }

    // Entries lost to a full ring so far.
    std::uint64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    std::vector<StepEntry> cells;
    std::uint64_t mask;
    std::atomic<std::uint64_t> head{0};
    std::atomic<std::uint64_t> tail{0};
    std::atomic<std::uint64_t> dropped{0};
};
