/*
 * Serves reads and writes of INI values by loading the whole file into a ProfileText, and replaces
 * the file whole when a write has something to change. A read takes a failed load for an empty
 * file, but a write stops there. Names are trimmed before they are looked up or checked, and a
 * refused or failed write sets the last error through Fail.
 */
#include "platform/profile/PrivateProfile.h"

#include "platform/errors/LastError.h"
#include "platform/profile/AtomicFile.h"
#include "platform/profile/ProfileText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {
void Fail(int errnoCode)
{
    SetLastError(LastErrorFromErrno(errnoCode));
}

std::string_view TrimName(std::string_view s)
{
    constexpr std::string_view blanks = " \t\r\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool HasLineEnd(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// size has to be at least 1, which GetPrivateProfileStringA checks, since size - 1 would wrap at
// 0. With size 4, "hello" is stored as "hel" and 3 is returned.
DWORD CopyString(std::string_view s, LPSTR buffer, DWORD size)
{
    const std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    if (n > 0) // an empty view may have no data at all
        std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// The names "ab" and "cd" make a list of 6 bytes with their NULs and need a size of 7, returning
// 6. With size 6 the first 4 bytes are kept, two NULs follow and the result is 4.
DWORD CopyNameList(const std::vector<std::string_view> &names, LPSTR buffer, DWORD size)
{
    std::string list;
    for (std::string_view name : names)
        list.append(name).push_back('\0');
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    // Only size 1 gets here, and size - 2 would wrap.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// A missing or unreadable file reads like an empty one.
std::string LoadForReading(LPCSTR fileName)
{
    std::string text;
    if (!fileName)
        return text;
    // The result can be ignored because ReadRegularFile leaves text empty when it fails.
    ReadRegularFile(fileName, maxProfileFileSize, text);
    return text;
}
} // namespace

DWORD profile::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                                        LPCSTR fileName)
{
    if (!buffer || size == 0) {
        Fail(EINVAL);
        return 0;
    }
    // The names and values found below are views into this object's text, so they are copied to
    // the buffer before it goes away.
    const ProfileText profile(LoadForReading(fileName));
    if (!section)
        return CopyNameList(profile.SectionNames(), buffer, size);
    if (!key)
        return CopyNameList(profile.KeyNames(TrimName(section)), buffer, size);
    if (const auto value = profile.Find(TrimName(section), TrimName(key)))
        return CopyString(*value, buffer, size);
    return CopyString(defaultValue ? defaultValue : "", buffer, size);
}

BOOL profile::WritePrivateProfileStringA(LPCSTR sectionArg, LPCSTR keyArg, LPCSTR value, LPCSTR fileName)
{
    if (!fileName || !sectionArg) {
        Fail(EINVAL);
        return FALSE;
    }
    const std::string_view section = TrimName(sectionArg);
    const std::string_view key = keyArg ? TrimName(keyArg) : std::string_view{};
    // Anything a single profile line cannot hold would read back as something else.
    const bool badSection = section.empty() || HasLineEnd(section) || section.find(']') != std::string_view::npos;
    // NextLine splits at the first "=", so key "a=b" with value "1" would read back as key "a"
    // with value "b=1". A leading ";" would make the line a comment.
    const bool badKey = keyArg && (key.empty() || HasLineEnd(key) || key.find('=') != std::string_view::npos ||
                                   key.front() == '[' || key.front() == ';');
    const bool badValue = value && HasLineEnd(value);
    if (badSection || badKey || badValue) {
        Fail(EINVAL);
        return FALSE;
    }

    std::string text;
    // A missing file gives empty text and carries on, which is how a first write creates it.
    const FileReadResult read = ReadRegularFile(fileName, maxProfileFileSize, text);
    if (read == FileReadResult::Failed) {
        // Never rewrite a file that could not be read whole: its contents would be lost.
        Fail(errno);
        return FALSE;
    }
    ProfileText profile(std::move(text));
    // A delete that finds nothing is a success and leaves the file alone, so it neither creates a
    // missing file nor rewrites an existing one.
    if (!keyArg) {
        if (!profile.DeleteSection(section))
            return TRUE;
    } else if (!value) {
        if (!profile.DeleteKey(section, key))
            return TRUE;
    } else {
        profile.Set(section, key, value);
    }

    // Checked after the edit, because a file over the cap could be neither read nor changed by
    // later calls.
    if (profile.Text().size() > maxProfileFileSize) {
        Fail(EFBIG);
        return FALSE;
    }
    if (!ReplaceFileContents(fileName, profile.Text())) {
        Fail(errno);
        return FALSE;
    }
    return TRUE;
}
