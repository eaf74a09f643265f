// The one table between the Windows error names the program uses and the errno
// values of the same meaning, read both ways.
//
// QUENLOW_ERRNO_PAIRS lists each name once with its errno value: on Linux the
// name is defined as that value (LastError.h); on Windows LastErrorFromErrno
// and ErrnoFromLastError map through it. QUENLOW_WINDOWS_ERRNO_ALIASES (Windows
// only) adds the system's other codes and errno values that mean the same, for
// the mapping alone. Either way the first row that matches wins (the pairs
// before the aliases), and a code or value found in neither maps to the
// fallback.
#pragma once

#define QUENLOW_ERRNO_PAIRS(X)                                                                                         \
    X(ERROR_FILE_NOT_FOUND, ENOENT)                                                                                    \
    X(ERROR_ACCESS_DENIED, EACCES)                                                                                     \
    X(ERROR_WRITE_PROTECT, EROFS)                                                                                      \
    X(ERROR_INVALID_HANDLE, EBADF)                                                                                     \
    X(ERROR_INVALID_PARAMETER, EINVAL)                                                                                 \
    X(ERROR_BUSY, EBUSY)                                                                                               \
    X(ERROR_FILE_EXISTS, EEXIST)                                                                                       \
    X(ERROR_DIRECTORY, EISDIR)                                                                                         \
    X(ERROR_FILE_TOO_LARGE, EFBIG)                                                                                     \
    X(ERROR_DISK_FULL, ENOSPC)                                                                                         \
    X(ERROR_NOT_ENOUGH_MEMORY, ENOMEM)                                                                                 \
    X(ERROR_NO_DATA, EPIPE)               /* the reading end of the pipe has gone */                                   \
    X(ERROR_OPERATION_ABORTED, ECANCELED) /* cut short by CancelIoEx or CloseHandle */                                 \
    X(ERROR_TIMEOUT, ETIMEDOUT)

#define QUENLOW_WINDOWS_ERRNO_ALIASES(X)                                                                               \
    X(ERROR_PATH_NOT_FOUND, ENOENT)                                                                                    \
    X(ERROR_PATH_NOT_FOUND, ENOTDIR)                                                                                   \
    X(ERROR_ACCESS_DENIED, EPERM)                                                                                      \
    X(ERROR_INVALID_NAME, ENOENT)                                                                                      \
    X(ERROR_BAD_NETPATH, ENOENT)                                                                                       \
    X(ERROR_SHARING_VIOLATION, EACCES)                                                                                 \
    X(ERROR_LOCK_VIOLATION, EACCES)                                                                                    \
    X(ERROR_HANDLE_DISK_FULL, ENOSPC)                                                                                  \
    X(ERROR_OUTOFMEMORY, ENOMEM)                                                                                       \
    X(ERROR_ALREADY_EXISTS, EEXIST)
