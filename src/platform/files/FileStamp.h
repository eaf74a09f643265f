// What tells one version of a file from the next, as an editor compares it
// before it writes over a file another program may have changed: the file's
// identity (its device and file number), its size and its last modification
// time. A path that is a symbolic link gives its target's stamp.
//
// Threads: any. Errors: false with errno set (ENOENT for a path that does not
// exist).
#pragma once

#include <cstdint>
#include <string>

struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    // In the system's own unit: nanoseconds on Linux, 100 ns on Windows.
    std::int64_t modified = 0;

    bool operator==(const FileStamp &) const = default;
};

bool ReadFileStamp(const std::string &path, FileStamp &stamp);
