// The calling thread's last system error code and the system's text for a code.
//
// Every platform call that fails stores the errno value of the failed system
// call as the thread's last error; a successful call leaves it alone. Codes are
// per thread, so the timer thread's failed write never disturbs the GUI thread.
#pragma once

#include "platform/WinTypes.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

DWORD GetLastError();
void SetLastError(DWORD code);

// With FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is
// really a `char **` that receives a text allocated for LocalFree. Returns the
// text's length, or 0 (and no text) when the flags ask for anything else.
DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void *arguments);
HLOCAL LocalFree(HLOCAL memory);
