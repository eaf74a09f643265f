// Reading the command line: the file to open, the two answers, and every
// other option or a second file refused.
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Puts a program name at index 0, as main receives it, so the tests list only what the user types
// after it.
CommandLine Parse(std::vector<const char *> arguments)
{
    arguments.insert(arguments.begin(), "quenlow");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, EachLineGivesItsAction)
{
    using Action = CommandLine::Action;
    struct Case
    {
        std::vector<const char *> arguments;
        Action action;
        std::string file;
        std::string error;
    };
    // A lone "-" counts as a file's name, and "--" ends the options, so "-odd.qpat" after it is a
    // file and not an unknown option. Help, version and refused lines expect an empty file, even
    // where "rig.qpat" came first.
    const Case cases[] = {
        {{}, Action::Run, "", ""},
        {{"rig.qpat"}, Action::Run, "rig.qpat", ""},
        {{"-"}, Action::Run, "-", ""},
        {{"--", "-odd.qpat"}, Action::Run, "-odd.qpat", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"rig.qpat", "--version"}, Action::Version, "", ""},
        {{"--bogus"}, Action::Refused, "", "unknown option --bogus"},
        {{"-qwindowtitle", "Other"}, Action::Refused, "", "unknown option -qwindowtitle"},
        {{"a.qpat", "b.qpat"}, Action::Refused, "", "more than one file"},
        {{""}, Action::Refused, "", "empty file name"},
    };
    for (const Case &c : cases) {
        const CommandLine line = Parse(c.arguments);
        // The action's message carries the row's expected error and file, to tell the rows apart.
        EXPECT_EQ(line.action, c.action) << c.error << c.file;
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.error, c.error);
    }
    // The version is pinned as a whole, so a new version number needs this line changed too.
    EXPECT_EQ(VersionText(), "0.0.1.0");

    // "--remote" is a flag beside the action: the line still runs and keeps its file.
    const CommandLine remote = Parse({"--remote", "rig.qpat"});
    EXPECT_EQ(remote.action, Action::Run);
    EXPECT_TRUE(remote.remote);
    EXPECT_EQ(remote.file, "rig.qpat");
    EXPECT_FALSE(Parse({"rig.qpat"}).remote);
    // After "--" it is a file's name.
    EXPECT_FALSE(Parse({"--", "--remote"}).remote);
    EXPECT_EQ(Parse({"--", "--remote"}).file, "--remote");
}

} // namespace
