// The pattern file: plain text a person can read, edit and diff, holding the
// rows (bit 7 first, as the grid shows them) and the step period.
//
//   Quenlow pattern 1          first line: the format and its version
//   # a comment                lines starting with '#', and blank lines, are skipped
//   period 500 ms              the step period, once ("ms" may be left out)
//   10000001                   one row per line: eight 0/1 digits, bit 7 first
//
// The first line starts exactly so, at its first column: file managers know the
// type by that start (the MIME magic). Blanks and tabs around any other line,
// and after the version, are ignored; LF or CR LF ends a line; a UTF-8 byte
// order mark before the first line is skipped. Writing gives exactly the
// lines above (without comments), LF only.
//
// Pure: no Qt, no file access, no shared state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view PatternFileMagic = "Quenlow pattern";
inline constexpr int PatternFileVersion = 1;
inline constexpr std::string_view PatternFileExtension = ".qpat";
// A full 1,000,000-row file with CR LF line ends takes about 10 MB; the rest
// leaves room for comments. Larger files are refused before they are read.
inline constexpr std::size_t MaxPatternFileBytes = 32 * 1024 * 1024;
// The periods the player's timer takes.
inline constexpr std::int32_t MinStepPeriodMs = 1;
inline constexpr std::int32_t MaxStepPeriodMs = 1'000'000;

struct PatternFileContent
{
    std::vector<std::uint8_t> rows;
    std::int32_t periodMs = 500;
};

// Reads text as a pattern file. On success fills out and returns true; else
// leaves out alone and sets error to one line telling what is wrong, starting
// with "line N: " where one line is at fault.
bool ParsePatternFile(std::string_view text, PatternFileContent &out, std::string &error);

// The file's text for these rows and period.
std::string WritePatternFile(const std::vector<std::uint8_t> &rows, std::int32_t periodMs);
