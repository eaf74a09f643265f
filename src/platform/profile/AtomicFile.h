// Whole-file reading and crash-safe replacement of small regular files (the
// profile files). Owns only the system's file access; knows nothing of INI text.
// On Windows: the temporary file is flushed (FlushFileBuffers) and moved over
// the old one (MoveFileExA, write-through); "may not be written" is the
// read-only attribute or the system's refusal; links are not looked into.
//
// A file's name is bytes as the system takes them: no encoding is assumed. On
// Linux the temporary file's name starts with at most 64 bytes of the file's,
// so it stays within the folder's name limit however long the file's name is.
//
// Errors: functions that fail leave the cause in errno (EACCES for a file or
// folder that may not be written, EFBIG for a file over the size cap, EINVAL
// for a path that is not a regular file).
// Thread-safety: no shared state besides a counter for temporary names; calls
// on different paths may run at once. Two writers of the same path race as
// whole files: the last rename wins, and neither leaves a broken file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class FileReadResult
{
    Read,
    Missing,
    Failed
};

// Reads the regular file at path whole into out. Missing when the path does
// not exist; Failed for anything else that cannot be read (a folder, a FIFO or
// device, which are never opened blocking, a file over maxBytes, no access).
FileReadResult ReadRegularFile(const std::string &path, std::size_t maxBytes, std::string &out);

// Replaces the contents of the file at path by content so that, even if the
// process dies at any moment, the path holds either the old or the new bytes:
// a temporary file is written in the same folder (created exclusively, under a
// unique name), synced and renamed over the old one, and the folder is synced.
// Refuses, leaving everything untouched, when the file exists but is not a
// regular file or may not be written, or when its folder may not be written.
// "May not be written" counts the permission bits too: a file or folder with
// no write bit at all is read-only even to root, so a rename never replaces a
// file the user has write-protected. The old file's permission bits (and, where
// allowed, its owner) carry over; a new file gets 0666 less the umask. A path
// that is a symbolic link is followed, so the link stays and its target changes.
bool ReplaceFileContents(const std::string &path, std::string_view content);

// Whether the folder that holds path (a symbolic link's target) may be written,
// which ReplaceFileContents needs for its temporary file: tells a read-only
// folder from a read-only file once a replacement has been refused.
bool FolderMayBeWritten(const std::string &path);
