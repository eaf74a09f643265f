// The calling thread's last system error code and the system's text for a code.
//
// Program code names the codes it looks for by their Windows names. On
// Windows these calls and names are the system's own. On Linux every platform
// call that fails stores the errno value of the failed system call as the
// thread's last error (a successful call leaves it alone), and the names stand
// for the errno values with the same meaning, as ErrnoTable.h pairs them. Codes are per thread, so
// the timer thread's failed write never disturbs the GUI thread.
#pragma once

#include "platform/WinTypes.h"

#include "platform/errors/ErrnoTable.h"

#include <cerrno>

#ifdef _WIN32

// The system's code for a failure that the C library reported in errno (the
// file functions of the profile layer), for SetLastError; ERROR_GEN_FAILURE
// for a value the table does not know.
DWORD LastErrorFromErrno(int code);
// The errno value for a system code, for callers that report with strerror;
// `fallback` for a code the table does not know.
int ErrnoFromLastError(DWORD code, int fallback);

#else

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

#define QUENLOW_DEFINE_ERROR_NAME(name, value) inline constexpr DWORD name = value;
QUENLOW_ERRNO_PAIRS(QUENLOW_DEFINE_ERROR_NAME)
#undef QUENLOW_DEFINE_ERROR_NAME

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
