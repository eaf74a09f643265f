// The ELF note that carries a program's fixed file version, shared by the
// executable that emits it and the reader that finds it again.
//
// A note is: name size, descriptor size, type (three 32-bit words), the name
// "Quenlow" padded to 4 bytes, then the descriptor, a VS_FIXEDFILEINFO in the
// executable's own byte order. QUENLOW_VERSION_NOTE must be used in a source
// file compiled straight into an executable (a static library member nobody
// references would be left out by the linker). This header must stay free of
// anything but the record and its constants.
// Threads and errors: none; a record and its constants.
#pragma once

#include "platform/version/VersionInfo.h"

#include <cstdint>

inline constexpr char kVersionNoteName[] = "Quenlow"; // with its terminating zero: 8 bytes
inline constexpr std::uint32_t kVersionNoteType = 1;

struct VersionNoteRecord
{
    std::uint32_t nameSize;
    std::uint32_t descSize;
    std::uint32_t type;
    char name[sizeof(kVersionNoteName)];
    VS_FIXEDFILEINFO desc;
};
static_assert(sizeof(kVersionNoteName) % 4 == 0, "the note name must need no padding");
static_assert(sizeof(VersionNoteRecord) == 12 + 8 + 52, "the note must be packed as the ELF format lays it out");

constexpr VersionNoteRecord MakeVersionNote(WORD major, WORD minor, WORD release, WORD build)
{
    const DWORD ms = (DWORD(major) << 16) | minor;
    const DWORD ls = (DWORD(release) << 16) | build;
    return VersionNoteRecord{sizeof(kVersionNoteName),
                             sizeof(VS_FIXEDFILEINFO),
                             kVersionNoteType,
                             {'Q', 'u', 'e', 'n', 'l', 'o', 'w', '\0'},
                             {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, ms, ls, ms, ls, 0x3F, 0, 0, 0, 0, 0, 0}};
}

// The section name starts with ".note" so that assembler and linker mark it
// as a note and place it in the executable's note segment; "used" and
// "retain" keep the otherwise unreferenced record through compiler and linker.
#define QUENLOW_VERSION_NOTE(major, minor, release, build)                                                             \
    [[gnu::used, gnu::retain, gnu::section(".note.quenlow.version"),                                                   \
      gnu::aligned(4)]] constinit const VersionNoteRecord quenlowVersionNote =                                         \
        MakeVersionNote(major, minor, release, build)
