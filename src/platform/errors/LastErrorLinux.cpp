#include "platform/errors/LastError.h"

#include <cstdlib>
#include <cstring>

namespace {
thread_local DWORD lastError = 0;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

DWORD FormatMessageA(DWORD flags, const void *, DWORD messageId, DWORD, LPSTR buffer, DWORD, void *)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !buffer)
        return 0;
    char scratch[256];
    // The GNU strerror_r may return a static string instead of filling scratch.
    const char *text = strerror_r(static_cast<int>(messageId), scratch, sizeof scratch);
    char *copy = strdup(text);
    *reinterpret_cast<char **>(buffer) = copy;
    return copy ? static_cast<DWORD>(std::strlen(copy)) : 0;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
