// The monitor's command line: what it asks for, or why it cannot run.
#pragma once

#include <cstdint>
#include <string>

struct MonitorOptions
{
    std::string fifo = "/tmp/quenlow-lpt1";
    // A virtual box (a pseudo-terminal) instead of a FIFO.
    bool box = false;
    std::string boxName = "virtual-box";
    std::string vcd;
    bool quiet = false;
    // 0: no limit.
    std::uint64_t count = 0;
    // An interval longer than this is an idle gap, not a step.
    std::uint64_t gapMs = 1000;
};

struct ParsedOptions
{
    enum class Outcome
    {
        Run,
        Help,
        Wrong
    };
    Outcome outcome = Outcome::Run;
    MonitorOptions options;
    // For Wrong: one line naming the option or argument at fault.
    std::string error;
};

ParsedOptions ParseMonitorOptions(int argc, const char *const *argv);

// The usage text, one option per line.
const char *MonitorUsage();
