// The program's command line: `quenlow [--remote] [FILE]`, `--help`, `--version`. Read
// before the application object exists; Qt is handed none of it.
#pragma once

#include <cstdio>
#include <string>

struct CommandLine
{
    enum class Action
    {
        Run,     // start, opening file when it is not empty
        Help,    // usage on standard output, exit 0
        Version, // the version on standard output, exit 0
        Refused, // error and usage on standard error, exit 2, no window
    };
    Action action = Action::Run;
    std::string file; // as given; relative to the working folder
    std::string error;
    bool remote = false; // --remote: other programs may drive this one over the session bus
};

// "--" ends the options, so a file whose name starts with "-" can be given.
CommandLine ParseCommandLine(int argc, const char *const *argv);
std::string UsageText();
// Writes an answer (usage, version) to `out` and flushes it: the exit status,
// 0, or 1 with the reason on standard error when it could not be written (a
// closed pipe, a full disk).
int WriteAnswer(std::FILE *out, const std::string &text);
// The program's version, as the executable's version note holds it.
std::string VersionText();
