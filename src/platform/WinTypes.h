// The plain value types and constants that the program's calls into the
// platform layer are written with. Only types live here: no behaviour.
//
// On Windows they are the system's own, from <windows.h>. On Linux the layer
// defines the few the program uses, with the same meaning but not always the
// same C++ type (DWORD is 32 bits on both; HANDLE is an integer here).
// Threads and errors: none; values only.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = std::uint32_t;
using LPSTR = char *;
using LPCSTR = const char *;
using LPVOID = void *;
using HLOCAL = void *;

// An open file or port. The invalid handle has all bits set, as CreateFileA returns on failure.
using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

#endif
