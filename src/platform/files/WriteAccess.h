// Whether this process may write a file or folder.
//
// On Linux a file or folder without any write bit counts as read-only even for
// root, who passes every access() check: a user who took the write bits away
// meant it. On Windows a file with the read-only attribute counts as read-only,
// and a folder is writable when a file can be made in it (its read-only
// attribute means nothing to the system, its access rules everything).
//
// Threads: any thread. Errors: false with errno set (EACCES for missing write
// bits or no access, ENOENT for a path that does not exist, else what the
// system gave).
#pragma once

#ifdef _WIN32

bool MayWrite(const char *path);

#else

#include <sys/stat.h>

// `info` is the stat of `path`; `how` the access() bits to check (W_OK, W_OK | X_OK).
bool MayWrite(const char *path, const struct stat &info, int how);

#endif
