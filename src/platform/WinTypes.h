// The plain value types and constants that the program's calls into the
// platform layer are written with. Only types live here: no behaviour.
// Threads and errors: none; values only.
#pragma once

#include <cstdint>

class QWidget;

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

// A window handle is the Qt widget that owns a box; null means no owner.
using HWND = QWidget *;

// An open file or port. The invalid handle has all bits set, as CreateFileA returns on failure.
using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
