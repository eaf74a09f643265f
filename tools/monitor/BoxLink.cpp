#include "monitor/BoxLink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string RuntimeFolder()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    return "/tmp/quenlow-" + std::to_string(getuid());
}

// Opens the folder `name` inside `parent` (or the absolute path `name` when
// `parent` is AT_FDCWD), making it with mode 0700 if it is missing. It must be
// a real folder of this user's, not a link; one made by us stays 0700.
UniqueFd OwnFolder(int parent, const std::string &name, std::string &error)
{
    if (mkdirat(parent, name.c_str(), 0700) < 0 && errno != EEXIST) {
        error = "cannot make the folder " + name + ": " + std::strerror(errno);
        return UniqueFd();
    }
    UniqueFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {};
    if (!folder.Valid() || fstat(folder.Get(), &info) < 0) {
        error = "cannot use the folder " + name + ": " +
                (errno == ELOOP || errno == ENOTDIR ? "it is not a folder but a link or a file" : std::strerror(errno));
        return UniqueFd();
    }
    if (info.st_uid != getuid()) {
        error = "the folder " + name + " belongs to someone else";
        return UniqueFd();
    }
    if ((info.st_mode & 0077) != 0 && fchmod(folder.Get(), 0700) < 0) {
        error = "cannot make the folder " + name + " private: " + std::strerror(errno);
        return UniqueFd();
    }
    return folder;
}

std::string LinkTarget(int folder, const std::string &name)
{
    char buffer[4096];
    const ssize_t length = readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::string BoxFolderPath()
{
    return RuntimeFolder() + "/quenlow/boxes";
}

BoxLink::BoxLink(const std::string &name, const std::string &target)
    : name(name), lockName(name + ".lock"), target(target), path(BoxFolderPath() + "/" + name)
{
    // $XDG_RUNTIME_DIR is the session's own; the fallback in /tmp is ours to
    // make and to check, since anyone may have made it first.
    const std::string runtime = RuntimeFolder();
    UniqueFd top = std::getenv("XDG_RUNTIME_DIR") && *std::getenv("XDG_RUNTIME_DIR")
                       ? UniqueFd(open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                       : OwnFolder(AT_FDCWD, runtime, error);
    if (!top.Valid()) {
        if (error.empty())
            error = "cannot use the folder " + runtime + ": " + std::strerror(errno);
        return;
    }
    UniqueFd quenlow = OwnFolder(top.Get(), "quenlow", error);
    if (!quenlow.Valid())
        return;
    folder = OwnFolder(quenlow.Get(), "boxes", error);
    if (!folder.Valid())
        return;

    struct stat info
    {};
    const bool present = fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && !S_ISLNK(info.st_mode)) {
        error = path + " exists and is not a link";
        return;
    }
    if (present && info.st_uid != getuid()) {
        error = "the link " + path + " belongs to someone else";
        return;
    }
    if (!TakeLock())
        return;
    struct stat device
    {};
    if (stat(target.c_str(), &device) < 0) {
        error = "cannot use " + target + ": " + std::strerror(errno);
        return;
    }
    // The line is in place before the link leads here; until then the lock
    // file may still hold a dead monitor's line, which names another process.
    const std::string line = std::to_string(getpid()) + " " + std::to_string(major(device.st_rdev)) + ":" +
                             std::to_string(minor(device.st_rdev)) + " " + target + "\n";
    if (ftruncate(lock.Get(), 0) < 0 ||
        pwrite(lock.Get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        error = "cannot write " + path + ".lock: " + std::strerror(errno);
        return;
    }
    // Whatever link is there now was left by a monitor that has ended.
    if (present)
        unlinkat(folder.Get(), name.c_str(), 0);
    if (symlinkat(target.c_str(), folder.Get(), name.c_str()) < 0) {
        error = "cannot make the link " + path + ": " + std::strerror(errno);
        return;
    }
    linked = true;
}

BoxLink::~BoxLink()
{
    if (linked && LinkTarget(folder.Get(), name) == target)
        unlinkat(folder.Get(), name.c_str(), 0);
    // Removed while still held: a monitor that opened it meanwhile sees that
    // the name no longer leads to it once it has the lock, and makes a new one.
    if (lock.Valid())
        unlinkat(folder.Get(), lockName.c_str(), 0);
}

bool BoxLink::TakeLock()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        UniqueFd file(openat(folder.Get(), lockName.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat opened
        {};
        if (!file.Valid() || fstat(file.Get(), &opened) < 0) {
            error = "cannot use " + path + ".lock: " + std::strerror(errno);
            return false;
        }
        if (!S_ISREG(opened.st_mode)) {
            error = "cannot use " + path + ".lock: it is not a plain file";
            return false;
        }
        flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(file.Get(), F_SETLK, &whole) < 0) {
            if (errno == EACCES || errno == EAGAIN)
                error = "a box named " + name + " is running already (" + path + " -> " +
                        LinkTarget(folder.Get(), name) + ")";
            else
                error = "cannot lock " + path + ".lock: " + std::strerror(errno);
            return false;
        }
        struct stat named
        {};
        if (fstatat(folder.Get(), lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            lock = std::move(file);
            return true;
        }
    }
    error = "cannot lock " + path + ".lock: it was replaced each time it was taken";
    return false;
}
