/*
 * Tells whether the effective user has the asked access to a path; errno says why not.
 */
#include "platform/files/WriteAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool MayWrite(const char *path, const struct stat &info, int how)
{
    constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
    // Root would pass faccessat even with no write bit set.
    if ((info.st_mode & anyWriteBit) == 0) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0;
}
