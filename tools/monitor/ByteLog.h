// What the monitor prints for each byte and the statistics of the intervals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// One line: the eight lamps (bit 7 left), the byte in hex, the arrival time
// since the first byte and the interval since the previous one.
std::string FormatByteLine(std::uint8_t value, double secondsSinceFirst, double intervalMs, bool first);

class IntervalStats
{
public:
    void Add(std::int64_t nanoseconds);
    std::uint64_t Bytes() const { return bytes; }
    void PrintSummary(std::FILE *out) const;

private:
    std::uint64_t bytes = 0;
    std::int64_t previous = 0;
    double sumMs = 0;
    double worstMs = 0;
    double shortestMs = 0;
};
