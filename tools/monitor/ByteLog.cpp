/*
 * Turns the arrival times of bytes into printed lines and a closing summary. Add compares each
 * byte with the one before it and returns the Arrival that FormatByteLine needs to choose its
 * layout. The totals Add gathers are what PrintSummary prints. Times come in as whole nanoseconds
 * and become milliseconds only for the figures.
 */
#include "monitor/ByteLog.h"

std::string FormatByteLine(std::uint8_t value, double secondsSinceFirst, double intervalMs, Arrival arrival,
                           bool queued)
{
    std::string lamps;
    // Counts down so that bit 7 comes out leftmost: 0x81 shows a filled lamp, six empty ones and a
    // filled one.
    for (int bit = 7; bit >= 0; --bit)
        lamps += ((value >> bit) & 1) ? "\u25CF " : "\u25CB ";
    // In UTF-8 a lamp is three bytes and a space, so eight take 32 of these 160 bytes and leave
    // ample room for the numbers.
    char text[160];
    if (arrival == Arrival::First)
        std::snprintf(text, sizeof text, "%s 0x%02X  %12.6f s", lamps.c_str(), value, secondsSinceFirst);
    else
        std::snprintf(text, sizeof text, "%s 0x%02X  %12.6f s  +%10.3f ms%s", lamps.c_str(), value, secondsSinceFirst,
                      intervalMs, arrival == Arrival::Idle ? "  idle" : "");
    std::string line = text;
    if (queued)
        line += "  queued";
    return line;
}

// With a gap of 1000 ms, unqueued bytes at 0, 10, 2000 and 2012 ms give First, Flowing, Idle,
// Flowing: two steps of 10 and 12 ms, mean 11, and one gap of 1990 ms. An interval exactly as long
// as the gap still counts as a step.
Arrival IntervalStats::Add(std::int64_t nanoseconds, bool queued)
{
    Arrival arrival = Arrival::First;
    if (bytes > 0) {
        const std::int64_t interval = nanoseconds - previous;
        const double ms = interval / 1e6;
        if (interval > gapNs) {
            arrival = Arrival::Idle;
            ++gaps;
            if (ms > longestGapMs)
                longestGapMs = ms;
        } else if (queued || previousQueued) {
            // A queued byte's time is when it was read, not when it came:
            // the intervals on either side of it would understate or overstate a step.
            arrival = Arrival::Flowing;
        } else {
            arrival = Arrival::Flowing;
            sumMs += ms;
            if (steps == 0 || ms > worstMs)
                worstMs = ms;
            // The first step must set this whatever its size, since no real interval would be
            // below the initial zero.
            if (steps == 0 || ms < shortestMs)
                shortestMs = ms;
            ++steps;
        }
    }
    // Updated for every byte, also after a gap or a queued one, so an interval always runs from
    // the byte directly before.
    previous = nanoseconds;
    previousQueued = queued;
    ++bytes;
    if (queued)
        ++queuedBytes;
    return arrival;
}

void IntervalStats::PrintSummary(std::FILE *out) const
{
    std::fprintf(out, "bytes: %llu\n", static_cast<unsigned long long>(bytes));
    // Also guards the division for the mean: one byte alone, or only gaps, leaves no steps.
    if (steps > 0)
        std::fprintf(out, "while flowing: %llu intervals, mean %.3f ms, shortest %.3f ms, worst %.3f ms\n",
                     static_cast<unsigned long long>(steps), sumMs / static_cast<double>(steps), shortestMs, worstMs);
    if (bytes > 0)
        std::fprintf(out, "idle gaps (over %.0f ms): %llu", gapNs / 1e6, static_cast<unsigned long long>(gaps));
    if (gaps > 0)
        std::fprintf(out, ", longest %.3f ms", longestGapMs);
    if (bytes > 0)
        std::fprintf(out, "\n");
    if (queuedBytes > 0)
        std::fprintf(out,
                     "queued bytes: %llu (already waiting behind another when read: their times are when "
                     "read, and the intervals to and from them are left out of the figures above)\n",
                     static_cast<unsigned long long>(queuedBytes));
}
