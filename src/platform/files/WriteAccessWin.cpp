/*
 * Tests write access by trying it: a file is opened for writing, a folder gets a short-lived file
 * created in it. A refusal leaves in errno a code mapped from the system's error.
 */
#include "platform/files/WriteAccess.h"

#include "platform/WinTypes.h"
#include "platform/files/UniqueHandle.h"

#include <atomic>
#include <cerrno>
#include <string>

namespace {

int ErrnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EACCES;
    }
}

bool Refuse(DWORD error)
{
    errno = ErrnoFor(error);
    return false;
}

} // namespace

bool MayWrite(const char *path)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Refuse(GetLastError());
    // On a folder the read-only attribute does not stop files being created inside, so it counts
    // for files only.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return Refuse(ERROR_ACCESS_DENIED);
        const UniqueHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The error is read before the handle's destructor runs.
        return file.Valid() || Refuse(GetLastError());
    }
    // The one sure answer for a folder is to make a file there; it goes with its handle.
    static std::atomic<unsigned> probes{0};
    // The process id separates running processes, the counter calls within one, so simultaneous
    // probes never share a name.
    const std::string probe = std::string(path) + "\\.quenlow-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(probes.fetch_add(1));
    // CREATE_NEW fails on an existing name, so no file already there is opened or deleted.
    const UniqueHandle file(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                        nullptr));
    return file.Valid() || Refuse(GetLastError());
}
