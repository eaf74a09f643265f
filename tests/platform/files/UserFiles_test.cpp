// Where an executable's settings and log live: beside it in a folder that can
// be written, in the user's own folders where it cannot (an installed copy),
// so that its settings survive from start to start.
#include "app/Settings.h"
#include "platform/files/UserFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

// An environment variable set for one test and put back afterwards.
class ScopedEnv
{
public:
    // The pointer in name is kept as given, so the text must outlive the object; the uses here
    // pass string literals. The old value is copied into a string before the change, because
    // setenv may invalidate what getenv returned.
    ScopedEnv(const char *name, const std::optional<std::string> &value) : name(name)
    {
        if (const char *old = std::getenv(name))
            previous = old;
        // No value removes the variable, which is not the same as setting it to "": the cases
        // Unset and Empty below need both.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // An empty previous means the variable did not exist, so it is removed again. Nested objects
    // for one variable must end in reverse order, as scopes make them do: the inner one puts back
    // the outer one's value, the outer one the process's.
    ~ScopedEnv()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A copy would put the old value back a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name;
    std::optional<std::string> previous;
};

// bin/quenlow in a scratch folder, with a home of its own.
class UserFiles : public ::testing::Test
{
protected:
    // The members are built before SetUp runs, so the scratch folder exists by now, while bin is
    // still only a path.
    void SetUp() override { ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0); }
    // Without write bits on bin an ordinary user could not delete what is in it, so they come back
    // before the members are destroyed.
    void TearDown() override { ::chmod(bin.c_str(), 0755); }

    // Read and search bits stay, so files in bin can still be opened. Files that a test wants
    // there must be written before this call.
    void MakeBinReadOnly() { ASSERT_EQ(::chmod(bin.c_str(), 0555), 0); }

    // Must stay the first member: the paths and variables below are built from it, and they are
    // destroyed before it.
    ScratchFolder folder;
    const std::string bin = folder.Path("bin");
    const std::string exe = bin + "/quenlow";
    // Only a path: the fixture never creates it, nor config or state, so whatever Entries() lists
    // besides bin was made during the test.
    const std::string home = folder.Path("home");
    ScopedEnv homeEnv{"HOME", home};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", folder.Path("config")};
    ScopedEnv stateEnv{"XDG_STATE_HOME", folder.Path("state")};
};

TEST_F(UserFiles, AWritableFolderKeepsBothFilesBesideTheExecutable)
{
    // Even a per-user copy left by an installed copy is not read.
    ASSERT_EQ(::mkdir(folder.Path("config").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.Path("config/quenlow").c_str(), 0700), 0);
    WriteFileBytes(folder.Path("config/quenlow/quenlow.ini"), "[frmMain]\n");

    EXPECT_EQ(UserFileToRead(exe, ".ini", UserFolder::Config), bin + "/quenlow.ini");
    EXPECT_EQ(UserFileToWrite(exe, ".ini", UserFolder::Config), bin + "/quenlow.ini");
    EXPECT_EQ(UserFileToWrite(exe, ".log", UserFolder::State), bin + "/quenlow.log");
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    PrepareUserFile(exe, ".log", UserFolder::State);
    // config is there because the test made it; the absence of state shows that preparing the log
    // created no folder.
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"bin", "config"})) << "nothing made for a writable folder";
}

TEST_F(UserFiles, AFolderWithoutWriteBitsSendsWritesToTheUsersFolders)
{
    // Root may write anywhere, yet a folder without write bits counts as read-only for it too.
    MakeBinReadOnly();
    // No quenlow.ini exists in bin either: with neither file present, the lookup still answers
    // with the path beside the executable.
    EXPECT_EQ(UserFileToRead(exe, ".ini", UserFolder::Config), bin + "/quenlow.ini") << "no per-user copy yet";
    EXPECT_EQ(UserFileToWrite(exe, ".ini", UserFolder::Config), folder.Path("config/quenlow/quenlow.ini"));
    EXPECT_EQ(UserFileToWrite(exe, ".log", UserFolder::State), folder.Path("state/quenlow/quenlow.log"));
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"bin"})) << "a lookup makes nothing";
    // Neither config nor config/quenlow exists yet, so both levels have to be made here.
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    struct stat st
    {};
    ASSERT_EQ(::stat(folder.Path("config/quenlow").c_str(), &st), 0) << "the folder is made for the write";
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so the folder must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(UserFileToRead(exe, ".ini", UserFolder::Config), bin + "/quenlow.ini")
        << "still no copy: the write has not happened";

    WriteFileBytes(folder.Path("config/quenlow/quenlow.ini"), "[frmMain]\n");
    EXPECT_EQ(UserFileToRead(exe, ".ini", UserFolder::Config), folder.Path("config/quenlow/quenlow.ini"))
        << "an existing per-user copy is read first";
}

TEST_F(UserFiles, TheUsersCopyStartsFromTheFileBesideTheExecutable)
{
    const std::string shipped = "; site defaults\n[Logging]\nMaxUiLogLines=500\n";
    WriteFileBytes(bin + "/quenlow.ini", shipped);
    // The shipped file is itself read-only, so a copy that took over its mode would fail the
    // S_IWUSR check below.
    ASSERT_EQ(::chmod((bin + "/quenlow.ini").c_str(), 0444), 0);
    MakeBinReadOnly();

    // This yields only the path; the file appears there with the PrepareUserFile call that
    // follows.
    const std::string written = UserFileToWrite(exe, ".ini", UserFolder::Config);
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    EXPECT_EQ(ReadFileBytes(written), shipped);
    struct stat st
    {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "the user's copy can be written";

    // The value now differs from the shipped 500, so a second preparation that copied again would
    // show.
    WriteFileBytes(written, "[Logging]\nMaxUiLogLines=200\n");
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    EXPECT_EQ(ReadFileBytes(written), "[Logging]\nMaxUiLogLines=200\n") << "an existing copy is never overwritten";
}

TEST_F(UserFiles, SettingsSurviveFromStartToStartInAnUnwritableFolder)
{
    MakeBinReadOnly();
    // The values go by position: the second, 50, is read back as appPositionY and the last, 200,
    // as maxUiLogLines.
    AppSettings saved{40, 50, 400, 280, false, true, true, 200};
    // The order matters: asking for the write path makes no folder, so the preparation comes
    // before Save. The read path is asked for only after Save, when the user's copy exists and is
    // preferred.
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    ASSERT_TRUE(saved.Save(UserFileToWrite(exe, ".ini", UserFolder::Config)));
    AppSettings loaded{};
    ASSERT_TRUE(loaded.Load(UserFileToRead(exe, ".ini", UserFolder::Config)));
    EXPECT_TRUE(loaded.alwaysOnTop);
    EXPECT_TRUE(loaded.logToFile);
    EXPECT_EQ(loaded.maxUiLogLines, 200u);
    EXPECT_EQ(loaded.appPositionY, 50);
}

struct DefaultCase
{
    const char *name;
    std::optional<std::string> configHome; // relative to the scratch folder when it starts with "/"
    std::optional<std::string> stateHome;
    const char *expectedIni; // below the scratch folder
    const char *expectedLog;
};

class UserFolderDefaults : public UserFiles, public ::testing::WithParamInterface<DefaultCase>
{};

// Each case runs with the fixture's HOME, so the defaults are expected below the scratch folder's
// home.
TEST_P(UserFolderDefaults, FollowTheXdgRules)
{
    const DefaultCase &c = GetParam();
    // Only absolute values move into the scratch folder: "/cfg" loses its slash and becomes
    // folder.Path("cfg"). Unset, empty and relative values pass unchanged, since they are what
    // those cases test. The check for empty must come before front(), which is undefined on an
    // empty string.
    const auto inScratch = [this](const std::optional<std::string> &v) -> std::optional<std::string> {
        if (!v || v->empty() || v->front() != '/')
            return v;
        return folder.Path(v->substr(1));
    };
    // These hide the fixture's own settings of the same variables until the test body ends.
    ScopedEnv config("XDG_CONFIG_HOME", inScratch(c.configHome));
    ScopedEnv state("XDG_STATE_HOME", inScratch(c.stateHome));
    MakeBinReadOnly();
    EXPECT_EQ(UserFileToWrite(exe, ".ini", UserFolder::Config), folder.Path(c.expectedIni));
    EXPECT_EQ(UserFileToWrite(exe, ".log", UserFolder::State), folder.Path(c.expectedLog));
}

// An empty or relative value must give the same paths as an unset one; only an absolute value
// replaces .config or .local/state under home.
const DefaultCase defaultCases[] = {
    {"Unset", std::nullopt, std::nullopt, "home/.config/quenlow/quenlow.ini", "home/.local/state/quenlow/quenlow.log"},
    {"Empty", "", "", "home/.config/quenlow/quenlow.ini", "home/.local/state/quenlow/quenlow.log"},
    {"RelativeIgnored", "cfg", "st", "home/.config/quenlow/quenlow.ini", "home/.local/state/quenlow/quenlow.log"},
    {"Absolute", "/cfg", "/st", "cfg/quenlow/quenlow.ini", "st/quenlow/quenlow.log"},
};

// The name becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, UserFolderDefaults, ::testing::ValuesIn(defaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
