// Small ELF images built in memory, for the version reader's tests: 32 or 64
// bit, either byte order, with or without the version note, with a section
// table, program headers or both. Offsets of the interesting fields are
// returned so tests can corrupt exactly what they mean to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElfFixtureOptions
{
    bool is64 = true;
    bool bigEndian = false;
    bool withVersionNote = true;
    std::uint16_t version[4] = {0, 0, 1, 0};
    bool withSectionTable = true;
    bool withProgramHeaders = true;
    // A GNU build-id note before the version note, in its own section.
    bool withForeignNote = true;
};

struct ElfFixture
{
    std::vector<std::uint8_t> bytes;
    // Where the header's section-table offset and count live, and where the
    // version note's section header and the note itself start.
    std::size_t shoffField = 0;
    std::size_t shnumField = 0;
    std::size_t sectionTable = 0;
    std::size_t versionSectionHeader = 0;
    std::size_t versionNote = 0;
};

ElfFixture BuildElfFixture(const ElfFixtureOptions &options);

// Writes bytes to path; fails the current test when it cannot.
void WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes);
