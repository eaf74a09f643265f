// A process killed in the middle of saving leaves the old file or the new one,
// never a truncated or half-written one. A child saves in a loop; the parent
// kills it at random moments and reads what is left.
#include "platform/profile/PrivateProfile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string Profile(const std::string &data)
{
    return "; keep me\r\n[frmMain]\r\nAppWidth=350\r\nData=" + data + "\r\n\r\n[Logging]\r\nLogToFile=0\r\n";
}

[[noreturn]] void SaveForever(const std::string &path, const std::string &a, const std::string &b, int ready)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (unsigned n = 0;; ++n) {
        if (!profile::WritePrivateProfileStringA("frmMain", "Data", (n % 2 ? a : b).c_str(), path.c_str()))
            ::_exit(3);
        if (n == 0) {
            (void)!::write(ready, "x", 1);
            ::close(ready);
        }
    }
}

class ProfileKilledSave : public ::testing::TestWithParam<std::string>
{};

// The usual name, and the longest a folder entry may be: the temporary name
// must stay within the limit too.
INSTANTIATE_TEST_SUITE_P(Names, ProfileKilledSave, ::testing::Values("quenlow.ini", std::string(251, 'q') + ".ini"));

TEST_P(ProfileKilledSave, LeavesOldOrNewFileNeverABrokenOne)
{
    ScratchFolder folder;
    const std::string name = GetParam();
    const std::string path = folder.Path(name);
    // Large enough that writing the file takes a while.
    const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
    const std::string withA = Profile(a), withB = Profile(b);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> delayUs(0, 3000);

    int leftovers = 0;
    for (int round = 0; round < 40; ++round) {
        WriteFileBytes(path, withA);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            SaveForever(path, a, b, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char byte = 0;
        const bool started = ::read(pipeFds[0], &byte, 1) == 1;
        ::close(pipeFds[0]);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the saving child failed before its first save";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;

        const std::string left = ReadFileBytes(path);
        ASSERT_TRUE(left == withA || left == withB)
            << "round " << round << ": broken file of " << left.size() << " bytes";

        // A save cut short may leave its hidden temporary file, never anything else.
        for (const std::string &entry : folder.Entries())
            if (entry != name) {
                EXPECT_EQ(entry.rfind("." + name.substr(0, 8), 0), 0u) << entry;
                ++leftovers;
            }
    }
    // The next save clears what the killed ones left.
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "Data", "done", path.c_str()));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
    std::printf("rounds that ended with a temporary file: %d of 40\n", leftovers);
}
} // namespace
