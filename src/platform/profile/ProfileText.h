// ProfileText: the text of one private-profile (INI) file held in memory, with
// the lookups and edits that GetPrivateProfileStringA/WritePrivateProfileStringA
// need. Owns only the parsing and splicing of the text; it never touches a file
// (PrivateProfile.cpp reads and replaces the file around it).
//
// The rules:
// - A line is ended by LF or CR LF; the last line may have no end. Every line
//   keeps its own end, so an edit leaves all other bytes as they were.
// - After leading blanks, "[" name "]" starts a section; a line starting with
//   ";" is a comment; any other line holding "=" is a key line (key before the
//   first "=", value after it). Names and values are trimmed of blanks; section
//   and key names match regardless of ASCII letter case. The first matching
//   section and, inside it, the first matching key are the ones used.
// - A value read between one pair of matching double or single quotes is read
//   without them (inner blanks kept); values are written as given.
// - Lines before the first section, and lines that are none of the above, are
//   never read and are kept as they are.
// - New lines are ended like the first line end of the text (CR LF when the
//   text has none). A new key goes after the last key line of its section; a
//   new section goes at the end, after one blank separator line.
// Any byte sequence parses (NUL bytes, binary data, no final line end); every
// operation is one pass over the text and keeps no per-line table, so time is
// linear and extra memory small whatever the number of lines.
// Threads: no shared state; one text per thread at a time. Errors: none; an
// edit the text cannot hold is refused with false.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileText
{
public:
    explicit ProfileText(std::string text = {});

    const std::string &Text() const { return text; }

    // The trimmed value of the key, or nothing when the section or key is missing.
    // The view points into Text() and lasts until the next edit.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // Section names in file order, each once (first spelling kept); views into Text().
    std::vector<std::string_view> SectionNames() const;
    // Key names of the section in file order, each once.
    std::vector<std::string_view> KeyNames(std::string_view section) const;

    // Writes key=value as described above. The caller checks the names and value
    // (no line ends, no "=" in a key, no "]" in a section name).
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes the key's line; true when there was one.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes the section's header and every line up to the next section; true when there was one.
    bool DeleteSection(std::string_view section);

private:
    std::string text;
    std::string eol; // the text's own line end, for new lines
};
