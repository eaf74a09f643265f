// What the monitor prints for each byte and the statistics of the intervals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// How a byte's interval is shown.
enum class Arrival
{
    First,   // no byte before it
    Flowing, // a step since the previous byte
    Idle,    // after an idle gap
};

// One line: the eight lamps (bit 7 left), the byte in hex, the arrival time
// since the first byte and the interval since the previous one. A queued byte
// was already waiting behind another when the monitor woke, so its time is when
// it was read and it may have arrived earlier.
std::string FormatByteLine(std::uint8_t value, double secondsSinceFirst, double intervalMs, Arrival arrival,
                           bool queued);

// Intervals up to the gap are steps while bytes flow; longer ones are idle gaps
// (the player stopped, the port closed) and stay out of the steps' figures, as
// do the intervals to and from a queued byte, whose time is only when it was read.
class IntervalStats
{
public:
    explicit IntervalStats(std::int64_t gapNanoseconds) : gapNs(gapNanoseconds) {}

    // Records a byte read at this time; tells how its interval counts.
    Arrival Add(std::int64_t nanoseconds, bool queued);
    std::uint64_t Bytes() const { return bytes; }
    void PrintSummary(std::FILE *out) const;

private:
    std::int64_t gapNs;
    std::uint64_t bytes = 0;
    std::uint64_t queuedBytes = 0;
    bool previousQueued = false;
    std::int64_t previous = 0;
    std::uint64_t steps = 0;
    double sumMs = 0;
    double worstMs = 0;
    double shortestMs = 0;
    std::uint64_t gaps = 0;
    double longestGapMs = 0;
};
