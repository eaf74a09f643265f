// Whole-file reading and crash-safe replacement on Windows: the new contents go
// to a temporary file beside the old one, are flushed to the disk, and the
// temporary file is moved over the old one in one step.
#include "platform/profile/AtomicFile.h"

#include "platform/WinTypes.h"
#include "platform/errors/LastError.h"
#include "platform/files/UniqueHandle.h"
#include "platform/files/WriteAccess.h"
#include "platform/profile/TempFileGuard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

namespace {

// The callers report failures with strerror, so the system's codes become errno values.
int ErrnoFor(DWORD error)
{
    return ErrnoFromLastError(error, EIO);
}

// Returns false in every case, so that a bool function can set errno and leave in one statement;
// ReadRegularFile uses it for errno alone.
bool Failed(DWORD error)
{
    errno = ErrnoFor(error);
    return false;
}

// The second code stands for a missing folder on the way to the file, which also means there is no
// file.
bool Missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The process id and the counter keep names apart between processes and calls: "C:\d" and "a.ini"
// in process 812 first give "C:\d\a.ini.~812-0.tmp". A leftover of the same name is stepped over
// by the retry in ReplaceFileContents.
std::string TempName(const std::string &folder, const std::string &base)
{
    static std::atomic<unsigned> counter{0};
    return folder + "\\" + base + ".~" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

// "C:\d\a.ini" gives "C:\d" and "a.ini" gives ".". A drive's root needs its backslash back:
// "C:\a.ini" is cut to "C:", which would mean the drive's current folder, and becomes "C:\".
// "C:a.ini" does mean that current folder and gives "C:.".
std::string FolderOf(const std::string &path)
{
    const auto separator = path.find_last_of("/\\:");
    std::string folder = separator == std::string::npos ? "." : path.substr(0, separator);
    if (separator != std::string::npos && path[separator] == ':')
        folder = path.substr(0, separator + 1) + ".";
    else if (folder.empty() || folder.back() == ':')
        folder += "\\";
    return folder;
}

bool WriteAll(HANDLE file, std::string_view content)
{
    while (!content.empty()) {
        // A DWORD cannot hold every size_t, so one call is given at most 1048576 bytes. If each
        // call takes all it is given, 2500000 bytes go out as 1048576, 1048576 and 402848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data(), chunk, &written, nullptr))
            return Failed(GetLastError());
        content.remove_prefix(written);
    }
    return true;
}

} // namespace

FileReadResult ReadRegularFile(const std::string &path, std::size_t maxBytes, std::string &out)
{
    out.clear();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (Missing(error))
            return FileReadResult::Missing;
        Failed(error);
        return FileReadResult::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return FileReadResult::Failed;
    }
    // Sharing reads, writes and deletion lets the open succeed beside a handle that already writes
    // the file, provided that handle shares reading.
    const UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    // The file may vanish between the attribute query and the open, so a missing file is told
    // apart here too.
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        if (Missing(error))
            return FileReadResult::Missing;
        Failed(error);
        return FileReadResult::Failed;
    }
    // A device or pipe under a file's name is never read: it could wait forever.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return FileReadResult::Failed;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        Failed(GetLastError());
        return FileReadResult::Failed;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        errno = EFBIG;
        return FileReadResult::Failed;
    }
    // The string itself is the read buffer: got counts the bytes filled so far, and the unfilled
    // rest is cut off after the loop.
    out.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    // Read to the end, however long it has become meanwhile, up to the cap.
    for (;;) {
        // The buffer may grow to one byte over the cap, and that byte is what shows a file that is
        // too long. With a cap of 100 and a file of 100 bytes, the full buffer grows to 101; a
        // next read of 0 bytes means success, while one more byte makes got 101 and the result
        // EFBIG.
        if (got == out.size()) {
            if (out.size() >= maxBytes + 1)
                break;
            out.resize(std::min<std::size_t>(maxBytes + 1, out.size() + 4096));
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 20));
        if (!ReadFile(file.Get(), out.data() + got, want, &n, nullptr)) {
            out.clear();
            Failed(GetLastError());
            return FileReadResult::Failed;
        }
        if (n == 0)
            break;
        got += n;
    }
    out.resize(got);
    if (got > maxBytes) {
        out.clear();
        errno = EFBIG;
        return FileReadResult::Failed;
    }
    return FileReadResult::Read;
}

bool ReplaceFileContents(const std::string &path, std::string_view content)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Any error other than a missing file leaves it unknown whether there is something to protect,
    // so the call refuses.
    if (!exists && !Missing(GetLastError()))
        return Failed(GetLastError());
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            errno = EISDIR;
            return false;
        }
        if (!MayWrite(path.c_str()))
            return false;
    }

    const auto separator = path.find_last_of("/\\:");
    const std::string folder = FolderOf(path);
    const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
    // A path such as "C:\d\" or "C:" has no file name after its last separator.
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        return Failed(GetLastError());
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return false;
    }

    std::string tempPath;
    UniqueHandle temp;
    // CREATE_NEW fails on a name that is taken, and the next round tries another counter value.
    // Share mode 0 keeps others from opening the temporary while it is being filled.
    for (int attempt = 0; attempt < 100 && !temp.Valid(); ++attempt) {
        tempPath = TempName(folder, base);
        temp = UniqueHandle(
            CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.Valid() && GetLastError() != ERROR_FILE_EXISTS)
            return Failed(GetLastError());
    }
    if (!temp.Valid())
        return Failed(ERROR_FILE_EXISTS);
    TempFileGuard guard(tempPath);
    if (!WriteAll(temp.Get(), content))
        return false;
    // The contents have to be on the disk before the name moves, or a crash could leave the path
    // with incomplete data.
    if (!FlushFileBuffers(temp.Get()))
        return Failed(GetLastError());
    // The handle was opened without sharing, so the move below would fail while it is still open.
    temp.Reset();

    // The file may have been write-protected while the new one was written.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && !MayWrite(path.c_str()))
        return false;
    // The old file's attributes (hidden, archive) carry over to the new one.
    if (exists)
        SetFileAttributesA(tempPath.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    // Without the replace flag the move fails when the old file is there. The read-only bit was
    // masked out above, so the new file does not start out write-protected.
    if (!MoveFileExA(tempPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Failed(GetLastError());
    // The temporary's name is gone once the move succeeds; before that, each early return leaves
    // it to the guard.
    guard.Release();
    return true;
}

// Uses the same FolderOf as ReplaceFileContents, so both ask about the same folder.
bool FolderMayBeWritten(const std::string &path)
{
    return MayWrite(FolderOf(path).c_str());
}
