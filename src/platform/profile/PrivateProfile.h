// The private-profile (INI file) functions of the platform layer:
// GetPrivateProfileStringA and WritePrivateProfileStringA on a file named by
// path. Owns the file-level rules only: the text rules (sections, keys, case,
// line ends, where new lines go) are ProfileText's, and the crash-safe
// replacement of the file is AtomicFile's.
//
// Every call reads the file anew and keeps nothing open between calls.
// Size cap: a file larger than maxProfileFileSize is not read (every key reads
// as its default) and never rewritten, and no write makes a file larger than
// that; no INI file of this program comes anywhere near it.
// Errors: a failed call sets the last error (LastError.h) to the code of the
// cause (LastErrorFromErrno: on Linux the errno value) and leaves it alone
// otherwise; a failed write returns FALSE.
// EACCES: a read-only file or folder; EFBIG: over the cap; EINVAL: a name or
// value that a profile line cannot hold (a line end, "=" in a key, "]" in a
// section name, an empty name). A missing file, section or key is no failure.
//
// Windows has functions of these names that rewrite a file's lines (blanks
// around "=" dropped, no blank line before a new section), so this layer's own
// live in the namespace `profile` on both systems, and a file keeps every byte
// it has on Linux.
// Thread-safety: calls may run on any thread; two writers of the same file
// race as whole files (the last one wins, neither leaves a broken file).
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

inline constexpr std::size_t maxProfileFileSize = 16 * 1024 * 1024;

// Copies the value of key in section, trimmed of blanks, or defaultValue (null
// means "") when the file, section or key is missing, into buffer as a
// NUL-terminated string cut to size - 1 characters; returns the characters
// copied. A null key lists the section's key names, a null section the
// section names: each name NUL-terminated, one more NUL at the end, and when
// that list is cut the result is size - 2. A null buffer or size 0 copies
// nothing and returns 0.
namespace profile {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);

// Writes key=value into section (see ProfileText.h for where it goes). A null
// value removes the key, a null key removes the whole section. Creates the file
// when it is missing. TRUE on success; FALSE, with the file unchanged, on failure.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

} // namespace profile
