#include "app/CommandLine.h"

#include "app/RemoteControl.h"

#include <cerrno>
#include <cstring>
#include <string_view>

CommandLine ParseCommandLine(int argc, const char *const *argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--help") {
            return {CommandLine::Action::Help, {}, {}};
        } else if (options && argument == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (options && argument == "--remote" && RemoteControlBuilt()) {
            line.remote = true;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return {CommandLine::Action::Refused, {}, "unknown option " + std::string(argument)};
        } else if (!line.file.empty() || argument.empty()) {
            return {CommandLine::Action::Refused, {}, argument.empty() ? "empty file name" : "more than one file"};
        } else {
            line.file = argument;
        }
    }
    return line;
}

std::string UsageText()
{
    // --remote only where the session-bus interface is built.
    const bool remote = RemoteControlBuilt();
    return std::string("usage: quenlow ") + (remote ? "[--remote] " : "") +
           "[FILE]\n"
           "       quenlow --help | --version\n"
           "Draws a bit pattern and plays it on the data lines of a parallel port.\n"
           "FILE is a pattern file (.qpat) to open at start.\n" +
           (remote ? "  --remote   let other programs on this desktop control Quenlow (session bus)\n" : "") +
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n";
}

std::string VersionText()
{
    return QUENLOW_VERSION_TEXT;
}

int WriteAnswer(std::FILE *out, const std::string &text)
{
    errno = 0;
    const bool written = std::fputs(text.c_str(), out) >= 0;
    if (std::fflush(out) == 0 && written && !std::ferror(out))
        return 0;
    const int error = errno;
    std::fprintf(stderr, "quenlow: cannot write the answer: %s\n", error != 0 ? std::strerror(error) : "write error");
    return 1;
}
