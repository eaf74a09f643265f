#include "monitor/ByteLog.h"

std::string FormatByteLine(std::uint8_t value, double secondsSinceFirst, double intervalMs, bool first)
{
    std::string lamps;
    for (int bit = 7; bit >= 0; --bit)
        lamps += ((value >> bit) & 1) ? "\u25CF " : "\u25CB ";
    char text[128];
    if (first)
        std::snprintf(text, sizeof text, "%s 0x%02X  %12.6f s", lamps.c_str(), value, secondsSinceFirst);
    else
        std::snprintf(text, sizeof text, "%s 0x%02X  %12.6f s  +%10.3f ms", lamps.c_str(), value, secondsSinceFirst,
                      intervalMs);
    return text;
}

void IntervalStats::Add(std::int64_t nanoseconds)
{
    if (bytes > 0) {
        const double interval = (nanoseconds - previous) / 1e6;
        sumMs += interval;
        if (bytes == 1 || interval > worstMs)
            worstMs = interval;
        if (bytes == 1 || interval < shortestMs)
            shortestMs = interval;
    }
    previous = nanoseconds;
    ++bytes;
}

void IntervalStats::PrintSummary(std::FILE *out) const
{
    std::fprintf(out, "bytes: %llu\n", static_cast<unsigned long long>(bytes));
    if (bytes > 1)
        std::fprintf(out, "interval: mean %.3f ms, shortest %.3f ms, worst %.3f ms\n", sumMs / (bytes - 1), shortestMs,
                     worstMs);
}
