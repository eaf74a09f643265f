// Serial lines shared by the lock files in /var/lock that Debian's serial
// programs write (LCK..name holding the holder's process id): a live one
// refuses the line, a stale one is taken over, the port writes its own while
// it holds the line and removes only that one; and minicom, which keeps its
// lines by these files alone, as a peer both ways.
#include "platform/errors/LastError.h"
#include "platform/files/UniqueFd.h"
#include "platform/port/PortFile.h"
#include "support/PtySink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *LockFolder = "/var/lock";

HANDLE OpenForWriting(const std::string &name)
{
    return portfile::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
}

// The lock file minicom writes for the terminal: its path below /dev, '/' made '_'.
struct LockFileOf
{
    explicit LockFileOf(const std::string &terminal)
    {
        std::string name = terminal.substr(std::string("/dev/").size());
        std::replace(name.begin(), name.end(), '/', '_');
        path = std::string(LockFolder) + "/LCK.." + name;
    }
    ~LockFileOf() { unlink(path.c_str()); }
    LockFileOf(const LockFileOf &) = delete;
    LockFileOf &operator=(const LockFileOf &) = delete;

    void Write(long process) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%10ld\n", process);
        std::ofstream(path) << text;
    }
    bool Exists() const { return access(path.c_str(), F_OK) == 0; }
    std::string Text() const
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string path;
};

std::string Named(long process)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", process);
    return text;
}

// A process id no process can have: ids stay below pid_max.
long DeadProcess()
{
    long limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    return limit > 0 ? limit : 4194304;
}

bool LockFolderWritable()
{
    return access(LockFolder, W_OK) == 0;
}

TEST(SerialLock, ALiveHoldersLockFileRefusesTheLineAndAStaleOneIsTakenOver)
{
    if (!LockFolderWritable())
        GTEST_SKIP() << LockFolder << " cannot be written here";
    const struct
    {
        const char *what;
        long holder;
        bool refused;
    } cases[] = {
        {"a live program's", long(getppid()), true},
        {"a stale one, its program gone", DeadProcess(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        const LockFileOf lock(pty.Path());
        lock.Write(c.holder);
        const HANDLE port = OpenForWriting(pty.Path());
        if (c.refused) {
            EXPECT_EQ(port, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
            EXPECT_EQ(lock.Text(), Named(c.holder)) << "another's lock file was touched";
        } else {
            ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
            EXPECT_EQ(lock.Text(), Named(getpid()));
        }
        portfile::CloseHandle(port);
    }
}

TEST(SerialLock, TheLinesOwnLockFileLastsWhileItIsOpenAndOnlyItGoes)
{
    if (!LockFolderWritable())
        GTEST_SKIP() << LockFolder << " cannot be written here";
    const struct
    {
        const char *what;
        bool takenOverMeanwhile; // another program found ours stale and wrote its own
    } cases[] = {
        {"ours", false},
        {"another's written meanwhile", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        const LockFileOf lock(pty.Path());
        const HANDLE port = OpenForWriting(pty.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(lock.Text(), Named(getpid()));
        if (c.takenOverMeanwhile) {
            unlink(lock.path.c_str());
            lock.Write(getppid());
        }
        EXPECT_TRUE(portfile::CloseHandle(port));
        EXPECT_EQ(lock.Exists(), c.takenOverMeanwhile);
    }
}

// minicom on a line, with a terminal of its own for its screen; killed at the end.
class Minicom
{
public:
    explicit Minicom(const std::string &line)
    {
        // Made before the fork: the child may only call exec.
        std::string device = line;
        char name[] = "minicom", option[] = "-D", term[] = "TERM=xterm";
        char *arguments[] = {name, option, device.data(), nullptr};
        char *environment[] = {term, nullptr};
        int screenFd = -1;
        process = forkpty(&screenFd, nullptr, nullptr, nullptr);
        if (process == 0) {
            execve("/usr/bin/minicom", arguments, environment);
            _exit(127);
        }
        screen = UniqueFd(screenFd);
        fcntl(screen.Get(), F_SETFL, O_NONBLOCK);
    }
    ~Minicom() { Kill(); }
    Minicom(const Minicom &) = delete;
    Minicom &operator=(const Minicom &) = delete;

    // Its exit status once it has ended by itself within `seconds`, with what
    // its screen showed; -1 while it still runs.
    int EndedWithin(int seconds, std::string &shown)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            char text[4096];
            ssize_t got;
            while ((got = read(screen.Get(), text, sizeof text)) > 0)
                shown.append(text, std::size_t(got));
            int status = 0;
            if (waitpid(process, &status, WNOHANG) == process) {
                process = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Kill()
    {
        if (process <= 0)
            return;
        kill(process, SIGKILL);
        waitpid(process, nullptr, 0);
        process = -1;
    }

private:
    pid_t process = -1;
    UniqueFd screen;
};

bool WaitUntil(const LockFileOf &lock, int seconds)
{
    for (int i = 0; i < seconds * 100 && !lock.Exists(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lock.Exists();
}

TEST(SerialLock, MinicomAndThePortKeepEachOthersLines)
{
    if (access("/usr/bin/minicom", X_OK) != 0 || !LockFolderWritable())
        GTEST_SKIP() << "needs minicom and a lock folder to write in";
    {
        PtySink pty;
        const LockFileOf lock(pty.Path());
        Minicom minicom(pty.Path());
        ASSERT_TRUE(WaitUntil(lock, 10)) << "minicom wrote no lock file";
        const HANDLE taken = OpenForWriting(pty.Path());
        EXPECT_EQ(taken, INVALID_HANDLE_VALUE) << "the port took minicom's line";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
        portfile::CloseHandle(taken);

        // Killed, minicom leaves its file behind, naming a process that is gone.
        minicom.Kill();
        const HANDLE port = OpenForWriting(pty.Path());
        EXPECT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        portfile::CloseHandle(port);
    }
    {
        PtySink pty;
        const LockFileOf lock(pty.Path());
        const HANDLE port = OpenForWriting(pty.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
        Minicom minicom(pty.Path());
        std::string shown;
        EXPECT_EQ(minicom.EndedWithin(10, shown), 1) << shown;
        EXPECT_NE(shown.find("is locked"), std::string::npos) << shown;
        portfile::CloseHandle(port);
    }
}

} // namespace
