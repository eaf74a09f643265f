#include "ui/port/VirtualBoxes.h"

#include "platform/files/UniqueFd.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

namespace {

// The folder `name` inside `parent`, when it is a folder of the user's own
// that nobody else may enter and not a link: one another user made or can
// write to could lead anywhere.
UniqueFd PrivateFolder(int parent, const char *name)
{
    UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {};
    if (!folder.Valid() || ::fstat(folder.Get(), &info) < 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return UniqueFd();
    return folder;
}

// The box folder as the monitor makes it: <runtime>/quenlow/boxes, with the
// fallback runtime folder in /tmp checked too, since anyone may make that.
UniqueFd OpenBoxFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const UniqueFd top = runtime != nullptr && *runtime != '\0'
                             ? UniqueFd(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                             : PrivateFolder(AT_FDCWD, ("/tmp/quenlow-" + std::to_string(::getuid())).c_str());
    if (!top.Valid())
        return UniqueFd();
    const UniqueFd quenlow = PrivateFolder(top.Get(), "quenlow");
    return quenlow.Valid() ? PrivateFolder(quenlow.Get(), "boxes") : UniqueFd();
}

// Is the link `name` in `folder` a running monitor's? Its lock is only looked
// at (F_GETLK takes nothing), so a monitor starting meanwhile is never refused.
bool LiveBox(int folder, const std::string &name)
{
    struct stat link
    {};
    if (::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISLNK(link.st_mode) ||
        link.st_uid != ::getuid())
        return false;
    const UniqueFd lock(
        ::openat(folder, (name + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat lockInfo
    {};
    if (!lock.Valid() || ::fstat(lock.Get(), &lockInfo) < 0 || !S_ISREG(lockInfo.st_mode))
        return false;
    struct flock holder
    {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(lock.Get(), F_GETLK, &holder) < 0 || holder.l_type == F_UNLCK)
        return false;
    // Read after the lock was seen held: a line left by a monitor that died
    // names that monitor's process, not the holder.
    char line[256] = {};
    if (::pread(lock.Get(), line, sizeof line - 1, 0) <= 0)
        return false;
    long pid = 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%ld %u:%u ", &pid, &major, &minor) != 3 || pid != holder.l_pid)
        return false;
    struct stat device
    {};
    return ::fstatat(folder, name.c_str(), &device, 0) == 0 && S_ISCHR(device.st_mode) &&
           device.st_rdev == makedev(major, minor);
}

} // namespace

std::string VirtualBoxFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base =
        runtime != nullptr && *runtime != '\0' ? runtime : "/tmp/quenlow-" + std::to_string(::getuid());
    return base + "/quenlow/boxes";
}

std::vector<SerialDevice> ListVirtualBoxes()
{
    std::vector<SerialDevice> boxes;
    const UniqueFd folder = OpenBoxFolder();
    // A folder that is absent, unreadable or not safely the user's holds no box.
    if (!folder.Valid())
        return boxes;
    // Only the names come from the path; each is checked in the folder opened.
    const std::string path = VirtualBoxFolder();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (LiveBox(folder.Get(), name))
            boxes.push_back({path + "/" + name, name + " (quenlow-monitor virtual box)"});
    }
    return boxes;
}

bool VirtualBoxGone(const std::string &path)
{
    namespace fs = std::filesystem;
    const fs::path link = fs::path(path).lexically_normal();
    const fs::path folder = link.parent_path();
    if (folder.filename() != "boxes" || folder.parent_path().filename() != "quenlow")
        return false;
    // A box of another runtime folder (a remembered one, from another session)
    // is none that can be checked now.
    if (folder != fs::path(VirtualBoxFolder()).lexically_normal())
        return true;
    const UniqueFd boxes = OpenBoxFolder();
    return !boxes.Valid() || !LiveBox(boxes.Get(), link.filename().string());
}
