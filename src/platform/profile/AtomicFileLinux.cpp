/*
 * Reads a small file whole, and replaces one by writing a temporary beside it and renaming that
 * over the target. A replacement runs in a fixed order: follow a symbolic link, check the file and
 * its folder, create the temporary, write it, copy owner and mode, sync, close, check the target
 * again, rename, sync the folder. Until the rename the target is untouched, so a failure at an
 * earlier step costs nothing but the temporary. TempNameStem and RemoveStaleTemporaries share one
 * name pattern and have to change together.
 */
#include "platform/profile/AtomicFile.h"

#include "platform/files/UniqueFd.h"
#include "platform/files/WriteAccess.h"
#include "platform/profile/TempFileGuard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write may take fewer bytes than asked, so the view shrinks by what was taken: of 10000 bytes, a
// first result of 4096 leaves 5904 for the next round. A call broken off by a signal is repeated.
// Empty data makes no call and succeeds.
bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The hidden temporary's name starts with the file's own, cut short (at a
// character's start) so that it stays within the folder's name limit however
// long the file's name is.
std::string TempNamePrefix(const std::string &base)
{
    constexpr std::size_t kept = 64;
    std::size_t length = std::min(base.size(), kept);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back until it
    // stands before a first byte. With a two-byte character at offsets 63 and 64, length drops
    // from 64 to 63 and the character is left out whole. A name of 64 bytes or fewer is kept as it
    // is.
    while (length > 0 && length < base.size() && (static_cast<unsigned char>(base[length]) & 0xC0) == 0x80)
        --length;
    return "." + base.substr(0, length) + ".";
}

// The process id keeps running processes apart and the counter keeps calls within one process
// apart; the clock makes a clash with a leftover of an earlier process of the same id unlikely.
// For "/d" and "a.ini" in process 812 the first name is "/d/.a.ini.812.0." and the clock's
// remainder.
std::string TempNameStem(const std::string &folder, const std::string &base)
{
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return folder + "/" + TempNamePrefix(base) + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
           std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL);
}

// A save killed between creating its temporary file and the rename leaves that
// file behind; the next save removes those whose process is gone. Only names
// of exactly our pattern (".<base cut short>.<pid>.<n>.<x>", digits) are touched.
void RemoveStaleTemporaries(const std::string &folder, const std::string &base)
{
    const int saved = errno;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    const std::string prefix = TempNamePrefix(base);
    while (const dirent *entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (!name.starts_with(prefix))
            continue;
        name.remove_prefix(prefix.size());
        long long fields[3] = {};
        bool matches = true;
        // After the prefix, "812.0.55" gives 812, 0 and 55, while "812.0.55x" fails because the
        // third number has to reach the name's end. Reading *end there stays in bounds, as d_name
        // ends in a NUL.
        for (int i = 0; i < 3 && matches; ++i) {
            const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fields[i]);
            matches =
                ec == std::errc() && end != name.data() && (i == 2 ? end == name.data() + name.size() : *end == '.');
            name.remove_prefix(static_cast<std::size_t>(end - name.data()) + (i == 2 ? 0 : 1));
        }
        // Comparing the cast value with the parsed one rejects a number too large for pid_t, which
        // could otherwise turn into another process's id. Zero and negative numbers mean process
        // groups to kill. Our own id is skipped because another thread may be writing its
        // temporary right now.
        const auto pid = static_cast<pid_t>(fields[0]);
        if (!matches || fields[0] <= 0 || pid != fields[0] || pid == ::getpid())
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. Any error but ESRCH,
        // such as EPERM for another user's process, means that it does, so its file stays.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st
        {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
    errno = saved;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/y/a.ini" gives "/x/y".
std::string FolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The rename is a change to the folder, so the folder needs its own fsync to make it last through
// a power cut. Failure is ignored: the new file is already in place.
void SyncFolder(const std::string &folder)
{
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}
} // namespace

FileReadResult ReadRegularFile(const std::string &path, std::size_t maxBytes, std::string &out)
{
    out.clear();
    // Non-blocking so that a FIFO at the path cannot hang the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // ENOTDIR means that a part of the path is a plain file, so nothing can exist below it.
    if (fd.Get() < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing : FileReadResult::Failed;
    struct stat st
    {};
    // Asking the open descriptor, not the path, makes sure the file that is checked is the file
    // that is read.
    if (::fstat(fd.Get(), &st) != 0)
        return FileReadResult::Failed;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return FileReadResult::Failed;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return FileReadResult::Failed;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.clear();
            return FileReadResult::Failed;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the cap holds all the same.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            out.clear();
            errno = EFBIG;
            return FileReadResult::Failed;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    return FileReadResult::Read;
}

bool ReplaceFileContents(const std::string &requested, std::string_view content)
{
    std::string path = requested;
    struct stat st
    {};
    bool exists = false;
    // lstat sees the link itself. Renaming over a link would replace the link, so path becomes its
    // target and st is read again. A link whose target is missing makes realpath fail, and the
    // call refuses.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(path.c_str(), resolved))
                return false;
            path = resolved;
            if (::lstat(path.c_str(), &st) != 0)
                return false;
        }
        exists = true;
    } else if (errno != ENOENT) {
        return false;
    }

    if (exists) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (!MayWrite(path.c_str(), st, W_OK))
            return false;
    }

    const auto slash = path.rfind('/');
    const std::string folder = FolderOf(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // An empty path, or one that ends in a slash, names no file to create.
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    struct stat folderStat
    {};
    if (::stat(folder.c_str(), &folderStat) != 0)
        return false;
    if (!S_ISDIR(folderStat.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (!MayWrite(folder.c_str(), folderStat, W_OK | X_OK))
        return false;

    std::string tempPath;
    int rawFd = -1;
    // O_EXCL refuses a name that is already there, so another writer's file is never opened; a
    // taken name leads to another try with the next counter value, any other error ends the call.
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        tempPath = TempNameStem(folder, base);
        // Private until the old file's bits are copied over; a new file gets the umask's choice.
        rawFd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists ? 0600 : 0666);
        if (rawFd < 0 && errno != EEXIST)
            return false;
    }
    if (rawFd < 0)
        return false;
    UniqueFd fd(rawFd);
    TempFileGuard guard(tempPath);

    if (!WriteAll(fd.Get(), content))
        return false;
    if (exists) {
        // Owner first: changing it may clear set-id bits that fchmod then restores.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
        // The mask drops the file type from st_mode and keeps the set-id, sticky and permission
        // bits.
        if (::fchmod(fd.Get(), st.st_mode & 07777) != 0)
            return false;
    }
    // The data has to reach the disk before the rename does; otherwise a crash could leave the
    // path naming an empty or short file.
    if (::fsync(fd.Get()) != 0)
        return false;
    if (!fd.Close())
        return false;

    // The file may have been write-protected while the new one was written.
    struct stat now
    {};
    if (::lstat(path.c_str(), &now) == 0) {
        if (!S_ISREG(now.st_mode)) {
            errno = EINVAL;
            return false;
        }
        if (!MayWrite(path.c_str(), now, W_OK))
            return false;
    }

    if (::rename(tempPath.c_str(), path.c_str()) != 0)
        return false;
    // The temporary's name no longer exists after the rename, so the guard has nothing left to
    // look after. From here on nothing changes the result.
    guard.Release();
    SyncFolder(folder);
    RemoveStaleTemporaries(folder, base);
    return true;
}

// Looks at the folder ReplaceFileContents would use. If a link cannot be resolved, the folder of
// the link itself is judged.
bool FolderMayBeWritten(const std::string &requested)
{
    std::string path = requested;
    struct stat st
    {};
    char resolved[PATH_MAX];
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
        path = resolved;
    const std::string folder = FolderOf(path);
    struct stat folderStat
    {};
    return ::stat(folder.c_str(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode) &&
           MayWrite(folder.c_str(), folderStat, W_OK | X_OK);
}
