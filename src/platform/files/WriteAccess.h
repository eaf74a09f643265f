// Whether this process may write a file or folder. A file or folder without
// any write bit counts as read-only even for root, who passes every access()
// check: a user who took the write bits away meant it.
//
// Threads: any thread. Errors: false with errno set (EACCES for missing write
// bits, else what faccessat gave).
#pragma once

#include <sys/stat.h>

// `info` is the stat of `path`; `how` the access() bits to check (W_OK, W_OK | X_OK).
bool MayWrite(const char *path, const struct stat &info, int how);
