/*
 * Reads the monitor's command line into a ParsedOptions, from left to right in one pass. The first
 * mistake ends the pass with a message, and a help option ends it at once, so later words are not
 * looked at. Options that were not given keep the defaults they started with. Whether a FIFO and a
 * box were both asked for is settled only after the loop.
 */
#include "monitor/Options.h"

#include <charconv>
#include <cstring>

namespace {

// A positive whole number in decimal digits only: no sign, no spaces, no zero,
// nothing that overflows 64 bits.
bool ParsePositive(const char *text, std::uint64_t &value)
{
    // from_chars needs the end of the text, and comparing it with where parsing stopped refuses
    // trailing characters, as in "12x". A number such as 18446744073709551616, one past the 64-bit
    // range, comes back as an error.
    const char *end = text + std::strlen(text);
    if (text == end || *text < '0' || *text > '9')
        return false;
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc{} && stop == end && value > 0;
}

} // namespace

ParsedOptions ParseMonitorOptions(int argc, const char *const *argv)
{
    ParsedOptions parsed;
    // Marks the result as wrong and returns a copy of it, so each check can report and leave in a
    // single statement.
    const auto wrong = [&parsed](std::string error) {
        parsed.outcome = ParsedOptions::Outcome::Wrong;
        parsed.error = std::move(error);
        return parsed;
    };
    bool fifoGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            parsed.outcome = ParsedOptions::Outcome::Help;
            return parsed;
        }
        if (arg == "--quiet") {
            parsed.options.quiet = true;
        } else if (arg == "--box") {
            parsed.options.box = true;
            // The name is optional: a following word that is no option is it.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                // In `--box --quiet` the next word starts with a dash, so the box keeps its
                // default name. An empty word does not, so it is taken as the name and refused
                // below. The increment keeps the loop from reading the name again as a FIFO.
                const std::string name = argv[++i];
                if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                    return wrong("the box's name '" + name + "' is empty or not a plain file name");
                // Beside each box's link is its lock file, <name>.lock.
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)
                    return wrong("the box's name '" + name + "' ends in .lock, as the boxes' lock files do");
                // The name ".lock" alone gets this far. It clashes with no lock file, since the
                // box that file would belong to has an empty name, which is refused.
                parsed.options.boxName = name;
            }
        } else if (arg == "--vcd" || arg == "--count" || arg == "--gap") {
            if (i + 1 >= argc)
                return wrong(arg + " needs a value");
            // The next word is the value whatever it starts with, so `--count --quiet` is refused
            // as a bad number and not read as two options.
            const char *value = argv[++i];
            if (arg == "--vcd") {
                if (*value == '\0')
                    return wrong("--vcd needs a file name");
                parsed.options.vcd = value;
            } else if (!ParsePositive(value, arg == "--count" ? parsed.options.count : parsed.options.gapMs)) {
                return wrong(arg + " takes a positive whole number, not '" + value + "'");
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return wrong("unknown option '" + arg + "'");
        } else if (arg.empty()) {
            return wrong("the FIFO's name is empty");
        } else if (fifoGiven) {
            return wrong("one FIFO only, but '" + arg + "' is a second");
        } else {
            // The flag, not the text, records that a FIFO was named, so giving the default path
            // explicitly still counts for both checks that use it.
            parsed.options.fifo = arg;
            fifoGiven = true;
        }
    }
    // Checked after the loop so that the order of the words does not matter: `--box rig /tmp/x`
    // and `/tmp/x --box rig` are refused alike.
    if (parsed.options.box && fifoGiven)
        return wrong("--box makes a pseudo-terminal, not the FIFO '" + parsed.options.fifo + "'");
    return parsed;
}

// The text is a string literal, so it lasts as long as the program and the caller must not free
// it.
const char *MonitorUsage()
{
    return "usage: quenlow-monitor [--vcd FILE] [--quiet] [--count N] [--gap MS] [FIFO | --box [NAME]]\n"
           "  FIFO       the port to create or use (default /tmp/quenlow-lpt1)\n"
           "  --box NAME a virtual trigger box instead: a pseudo-terminal that Quenlow's port list\n"
           "             offers as NAME (default virtual-box)\n"
           "  --vcd FILE also write the eight data lines as a Value Change Dump\n"
           "  --quiet    print only the summary\n"
           "  --count N  stop after N bytes\n"
           "  --gap MS   count a pause longer than MS milliseconds as idle, not as a step (default 1000)\n"
           "  --help     show this help\n"
           "Then start Quenlow with QUENLOW_LPT1=FIFO, or choose the virtual box in its port list.\n";
}
