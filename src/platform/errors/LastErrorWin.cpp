#include "platform/errors/LastError.h"

#include <cerrno>

DWORD LastErrorFromErrno(int code)
{
#define QUENLOW_FROM_ERRNO(name, value)                                                                                \
    if (code == (value))                                                                                               \
        return name;
    QUENLOW_ERRNO_PAIRS(QUENLOW_FROM_ERRNO)
    QUENLOW_WINDOWS_ERRNO_ALIASES(QUENLOW_FROM_ERRNO)
#undef QUENLOW_FROM_ERRNO
    return ERROR_GEN_FAILURE;
}

int ErrnoFromLastError(DWORD code, int fallback)
{
#define QUENLOW_TO_ERRNO(name, value)                                                                                  \
    if (code == (name))                                                                                                \
        return value;
    QUENLOW_ERRNO_PAIRS(QUENLOW_TO_ERRNO)
    QUENLOW_WINDOWS_ERRNO_ALIASES(QUENLOW_TO_ERRNO)
#undef QUENLOW_TO_ERRNO
    return fallback;
}
