#include "platform/port/SerialLockFile.h"

#include "platform/files/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process a lock file names (ASCII digits after blanks); 0 when it names
// none it can be read as, nothing when there is no such file.
std::optional<pid_t> HolderOf(const std::string &path)
{
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        return errno == ENOENT ? std::nullopt : std::optional<pid_t>(0);
    char text[32] = {};
    if (read(file.Get(), text, sizeof text - 1) <= 0)
        return 0;
    char *end = nullptr;
    const long id = std::strtol(text, &end, 10);
    return end != text && id > 0 && id <= INT_MAX ? static_cast<pid_t>(id) : 0;
}

bool Alive(pid_t process)
{
    return process > 0 && (kill(process, 0) == 0 || errno == EPERM);
}

// Whether another live process holds the lock at `path`.
bool HeldByAnother(const std::string &path)
{
    const std::optional<pid_t> holder = HolderOf(path);
    return holder && *holder != getpid() && Alive(*holder);
}

} // namespace

std::string SerialLockName(const std::string &device)
{
    char resolved[PATH_MAX];
    const std::string path = realpath(device.c_str(), resolved) ? resolved : device;
    std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path.substr(path.find_last_of('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

SerialLockFile::SerialLockFile(SerialLockFile &&other) noexcept
    : path(std::exchange(other.path, {})), fileDevice(other.fileDevice), fileNumber(other.fileNumber)
{}

SerialLockFile &SerialLockFile::operator=(SerialLockFile &&other) noexcept
{
    if (this != &other) {
        Release();
        path = std::exchange(other.path, {});
        fileDevice = other.fileDevice;
        fileNumber = other.fileNumber;
    }
    return *this;
}

bool SerialLockFile::Take(const std::string &device, const std::string &folder)
{
    Release();
    const std::string lock = folder + "/" + SerialLockName(device);
    // Twice: a stale file is removed once, and another program may win the race for the name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd file(open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.Valid()) {
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
            struct stat info
            {};
            if (write(file.Get(), text, std::size_t(length)) != length || fstat(file.Get(), &info) < 0) {
                unlink(lock.c_str()); // a file that names no one would lock the line for good
                return true;
            }
            path = lock;
            fileDevice = info.st_dev;
            fileNumber = info.st_ino;
            return true;
        }
        if (errno != EEXIST)
            break;
        if (HeldByAnother(lock)) {
            errno = EBUSY;
            return false;
        }
        // Stale, or left by this process: taken over, where the folder lets us.
        if (unlink(lock.c_str()) < 0 && errno != ENOENT)
            return true;
    }
    // The folder is not ours to write in; the locks of those who could still count.
    if (HeldByAnother(lock)) {
        errno = EBUSY;
        return false;
    }
    return true;
}

void SerialLockFile::Release()
{
    if (path.empty())
        return;
    // Runs on failure paths too: the error being reported stays.
    const int error = errno;
    struct stat info
    {};
    // Another program may have found ours stale and written its own since.
    if (lstat(path.c_str(), &info) == 0 && info.st_dev == fileDevice && info.st_ino == fileNumber &&
        HolderOf(path) == getpid())
        unlink(path.c_str());
    path.clear();
    errno = error;
}
