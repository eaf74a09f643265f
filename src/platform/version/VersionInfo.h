// Version information of an executable file: the three calls the about box
// uses to read the fixed file version of a program file.
//
// On Windows they and the record are the system's own (the VERSIONINFO
// resource; link the version library). What follows is the Linux layer.
//
// On Linux the version lives in an ELF note of the executable (see
// VersionNote.h for the record the build writes). The calls read it back from
// the file at the given path, so a file without that note has no version and a
// malformed file is rejected without reading outside it.
//
// The block GetFileVersionInfoA fills is our own layout, valid only for
// VerQueryValueA; its one query is the root block "\", which yields the
// VS_FIXEDFILEINFO. Every call is safe from any thread. This header owns the
// call signatures and the record; it must not know about ELF.
#pragma once

#include "platform/WinTypes.h"

#ifdef _WIN32

#include <winver.h>

#else

struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

// Size in bytes of the version block of the file at path, or 0 when the file
// cannot be read, carries no version note or is malformed. *handle (may be
// null) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD *handle);

// Reads the version block of the file at path into data, which holds len
// bytes. FALSE when the file has no valid version, data is null or len is
// smaller than the size GetFileVersionInfoSizeA gives (nothing is truncated).
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD len, LPVOID data);

// Looks up subBlock in a block filled by GetFileVersionInfoA. Only "\" is
// known: *buffer then points at the block's VS_FIXEDFILEINFO and *len is its
// size. FALSE for any other sub-block, a null argument or a foreign block.
BOOL VerQueryValueA(const void *block, LPCSTR subBlock, LPVOID *buffer, UINT *len);

#endif
