// Where the running executable lives: its settings and log files sit beside it
// (UserFiles.h says where they go when that folder cannot be written).
//
// Threads: any thread; nothing is cached. Errors: no error code; a path that
// cannot be read gives the empty text.
#pragma once

#include <string>
#include <string_view>

// Full path of the running executable (on Linux with links resolved); empty if it cannot be read.
std::string ModuleFileName();
// That path with its extension replaced by `extension` (".ini"), or with
// `extension` appended when the file name has none. Folders are separated by
// "/" (on Windows also by a backslash and the drive's ":").
std::string ModuleFileNameWithExtension(std::string_view extension);
// The rule above, for any path.
std::string ChangeFileExt(std::string_view path, std::string_view extension);
