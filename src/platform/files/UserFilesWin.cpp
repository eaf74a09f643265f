#include "platform/files/UserFiles.h"

#include "platform/WinTypes.h"
#include "platform/files/ModulePath.h"
#include "platform/files/WriteAccess.h"

#include <cstdlib>

namespace {

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const std::string &path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderWritable(const std::string &folder)
{
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && MayWrite(folder.c_str());
}

// Both the settings and the log: %LOCALAPPDATA%\Quenlow, a folder of the user's
// own that stays on this machine. Empty when the variable is not set.
std::string UserFolderPath(UserFolder)
{
    const char *local = std::getenv("LOCALAPPDATA");
    if (!local || !*local)
        return {};
    std::string folder = local;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + "Quenlow";
}

std::string::size_type NameStart(const std::string &path)
{
    const auto separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The folder a path names a file in: "." for a bare name; a drive's root
// keeps its separator, as in "C:\" + "x.exe".
std::string FolderOf(const std::string &path)
{
    auto end = NameStart(path);
    if (end == 0)
        return std::string(".");
    if (end > 1 && (path[end - 1] == '\\' || path[end - 1] == '/') && path[end - 2] != ':')
        --end;
    return path.substr(0, end);
}

void MakeFolder(const std::string &folder)
{
    // Its parent, the user's local application data, exists already.
    CreateDirectoryA(folder.c_str(), nullptr);
}

struct Places
{
    std::string beside;  // beside the executable
    std::string perUser; // empty when the files stay beside the executable
};

Places PlacesFor(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    Places places;
    if (modulePath.empty())
        return places;
    places.beside = ChangeFileExt(modulePath, extension);
    const auto nameStart = NameStart(places.beside);
    if (FolderWritable(FolderOf(places.beside)))
        return places;
    const std::string userFolder = UserFolderPath(folder);
    if (!userFolder.empty())
        places.perUser = userFolder + "\\" + places.beside.substr(nameStart);
    return places;
}

} // namespace

std::string UserFileToRead(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    if (!places.perUser.empty() && Exists(places.perUser))
        return places.perUser;
    return places.beside;
}

std::string UserFileToWrite(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    return places.perUser.empty() ? places.beside : places.perUser;
}

void PrepareUserFile(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    if (places.perUser.empty())
        return;
    MakeFolder(places.perUser.substr(0, NameStart(places.perUser) - 1));
    // The user's copy starts as the file beside the executable, so comments and
    // keys kept there carry over; it is the user's own to write.
    if (!Exists(places.perUser) && IsFile(places.beside) &&
        CopyFileA(places.beside.c_str(), places.perUser.c_str(), TRUE)) {
        const DWORD attributes = GetFileAttributesA(places.perUser.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(places.perUser.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
}

std::string UserFolderFile(UserFolder folder, std::string_view name, bool create)
{
    const std::string userFolder = UserFolderPath(folder);
    if (userFolder.empty())
        return {};
    if (create)
        MakeFolder(userFolder);
    return userFolder + "\\" + std::string(name);
}
