// The calling thread's last system error code and the system's text for a code.
//
// Program code names the codes it looks for by their Windows names. On
// Windows these calls and names are the system's own. On Linux every platform
// call that fails stores the errno value of the failed system call as the
// thread's last error (a successful call leaves it alone), and the names below
// stand for the errno values with the same meaning. Codes are per thread, so
// the timer thread's failed write never disturbs the GUI thread.
#pragma once

#include "platform/WinTypes.h"

#ifdef _WIN32

// The system's code for a failure that the C library reported in errno (the
// file functions of the profile layer), for SetLastError.
DWORD LastErrorFromErrno(int code);

#else

#include <cerrno>

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = ENOENT;
inline constexpr DWORD ERROR_ACCESS_DENIED = EACCES;
inline constexpr DWORD ERROR_INVALID_HANDLE = EBADF;
inline constexpr DWORD ERROR_INVALID_PARAMETER = EINVAL;
inline constexpr DWORD ERROR_BUSY = EBUSY;
inline constexpr DWORD ERROR_NO_DATA = EPIPE;               // the reading end of the pipe has gone
inline constexpr DWORD ERROR_OPERATION_ABORTED = ECANCELED; // cut short by CancelIoEx or CloseHandle
inline constexpr DWORD ERROR_TIMEOUT = ETIMEDOUT;

DWORD GetLastError();
void SetLastError(DWORD code);

// Here the last error is an errno value already.
inline DWORD LastErrorFromErrno(int code)
{
    return static_cast<DWORD>(code);
}

// With FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is
// really a `char **` that receives a text allocated for LocalFree. Returns the
// text's length, or 0 (and no text) when the flags ask for anything else.
DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void *arguments);
HLOCAL LocalFree(HLOCAL memory);

#endif
