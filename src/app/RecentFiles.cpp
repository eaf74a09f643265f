/*
 * Keeps the recent list in memory and mirrors it to numbered INI keys. Load reads the keys in
 * order, skipping empty and repeated paths; Save compares each key with the file and touches only
 * those that differ. Both catch exceptions, so a failure costs the list or its saving, not the
 * program.
 */
#include "app/RecentFiles.h"

#include "platform/profile/IniFile.h"
#include "platform/profile/PrivateProfile.h"

#include <algorithm>
#include <exception>

namespace {

const std::string filesSection = "Files";
// No value read from a line can hold a line end, so this marks a missing key.
const std::string missing = "\n";

std::string EntryKey(std::size_t index)
{
    return "Recent" + std::to_string(index + 1);
}

// Rejects the empty string too, which is how Save asks for a key to be removed.
bool Storable(const std::string &path)
{
    return !path.empty() && path.find_first_of("\r\n") == std::string::npos && path.front() != ' ' &&
           path.front() != '\t' && path.back() != ' ' && path.back() != '\t';
}

} // namespace

void RecentFiles::Add(const std::string &path)
{
    // Removing first makes a repeated path move to the front instead of appearing twice.
    Remove(path);
    entries.insert(entries.begin(), path);
    if (entries.size() > MaxEntries)
        entries.resize(MaxEntries);
}

void RecentFiles::Remove(const std::string &path)
{
    entries.erase(std::remove(entries.begin(), entries.end(), path), entries.end());
}

void RecentFiles::Load(const std::string &iniPath)
{
    entries.clear();
    try {
        const TIniFile ini(iniPath);
        lastFolder = ini.ReadString(filesSection, "LastFolder", "");
        for (std::size_t i = 0; i < MaxEntries; ++i) {
            const std::string path = ini.ReadString(filesSection, EntryKey(i), "");
            if (!path.empty() && std::find(entries.begin(), entries.end(), path) == entries.end())
                entries.push_back(path);
        }
    } catch (const std::exception &) {
        // Only running out of memory gets here; the list starts empty.
        entries.clear();
    }
}

bool RecentFiles::Save(const std::string &iniPath) const
{
    try {
        TIniFile ini(iniPath);
        const auto keep = [&](const std::string &key, const std::string &value) {
            const std::string stored = ini.ReadString(filesSection, key, missing);
            if (Storable(value))
                return stored == value || ini.WriteString(filesSection, key, value);
            // A null value deletes the key. A key present but empty reads as "", not as the
            // missing mark, so it is deleted as well.
            return stored == missing || profile::WritePrivateProfileStringA(filesSection.c_str(), key.c_str(), nullptr,
                                                                            iniPath.c_str()) != FALSE;
        };
        bool saved = keep("LastFolder", lastFolder);
        std::size_t stored = 0;
        // Numbers only the paths that can be stored, leaving no gaps: if the second of three
        // cannot be, the third becomes Recent2 and Recent3 to Recent8 are removed. keep stands
        // before && so that it runs even after an earlier failure.
        for (const std::string &path : entries)
            if (Storable(path))
                saved = keep(EntryKey(stored++), path) && saved;
        for (std::size_t i = stored; i < MaxEntries; ++i)
            saved = keep(EntryKey(i), "") && saved;
        return saved;
    } catch (const std::exception &) {
        return false;
    }
}
