// The pattern files opened or saved last (newest first, at most eight) and the
// folder the file dialog last showed. They live in the INI file's "Files"
// section, after "Logging", and a key is written only once there is something
// to keep: the settings file of a program that never saw a pattern file has no
// such section. Loaded at creation, saved when the main window closes, beside
// the settings. GUI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RecentFiles
{
    static constexpr std::size_t MaxEntries = 8;

    std::vector<std::string> entries;
    std::string lastFolder;

    // Puts path first, dropping an older entry of the same path and the ninth.
    void Add(const std::string &path);
    void Remove(const std::string &path);

    void Load(const std::string &iniPath);
    // Writes what differs from the file: changed keys, and removes keys of
    // entries that are gone. A path that an INI line cannot hold as it is (a
    // line end, blanks at either end) stays in the list but not in the file.
    bool Save(const std::string &iniPath) const;
};
