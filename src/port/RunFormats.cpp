#include "port/RunFormats.h"

#include "common/VcdText.h"
#include "port/RunRecord.h"

#include <ctime>

namespace {

// Text is handed on in pieces of about this size.
constexpr std::size_t pieceSize = 64 * 1024;

const char *OutcomeName(StepOutcome outcome)
{
    return outcome == StepOutcome::Written ? "written" : "failed";
}

std::string UtcText(std::chrono::system_clock::time_point when)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(sinceEpoch % 1000));
    return text;
}

} // namespace

bool WriteRunCsv(const RunRecord &record, const TextSink &sink)
{
    std::string out = "step,due_ns,written_ns,byte,outcome\n";
    const std::int64_t period = record.PeriodNs();
    const std::int64_t start = record.StartNs();
    char row[120];
    for (std::size_t i = 0; i < record.Size(); ++i) {
        const StepEntry &entry = record.At(i);
        for (std::int64_t step = entry.number - entry.skippedBefore; step < entry.number; ++step) {
            std::snprintf(row, sizeof row, "%lld,%lld,,,skipped\n", static_cast<long long>(step),
                          static_cast<long long>(step * period));
            out += row;
        }
        std::snprintf(row, sizeof row, "%lld,%lld,%lld,%u,%s\n", static_cast<long long>(entry.number),
                      static_cast<long long>(entry.dueNs - start), static_cast<long long>(entry.writtenNs - start),
                      static_cast<unsigned>(entry.byte), OutcomeName(entry.outcome));
        out += row;
        if (out.size() >= pieceSize) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    return sink(out);
}

bool WriteRunVcd(const RunRecord &record, const TextSink &sink)
{
    VcdText vcd(false);
    std::string out;
    vcd.Header(out, UtcText(record.WallStart()), "Quenlow");
    const std::int64_t start = record.StartNs();
    std::int64_t lastWritten = 0;
    for (std::size_t i = 0; i < record.Size(); ++i) {
        const StepEntry &entry = record.At(i);
        // A failed write's byte may or may not be on the lines: left out.
        if (entry.outcome != StepOutcome::Written)
            continue;
        lastWritten = entry.writtenNs - start;
        vcd.Change(out, lastWritten, entry.byte);
        if (out.size() >= pieceSize) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    // The last byte held for a step, as far as the record knows.
    vcd.End(out, lastWritten + record.PeriodNs());
    return sink(out);
}
