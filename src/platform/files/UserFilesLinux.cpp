#include "platform/files/UserFiles.h"

#include "platform/files/ModulePath.h"
#include "platform/files/WriteAccess.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool FolderWritable(const fs::path &folder)
{
    struct stat st
    {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && MayWrite(folder.c_str(), st, W_OK);
}

fs::path Home()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// $XDG_..._HOME when it is an absolute path, else its default under the home folder.
fs::path UserFolderPath(UserFolder folder)
{
    const char *variable = folder == UserFolder::Config ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME";
    if (const char *value = std::getenv(variable); value && fs::path(value).is_absolute())
        return fs::path(value) / "quenlow";
    const fs::path home = Home();
    if (home.empty())
        return {};
    return home / (folder == UserFolder::Config ? ".config" : ".local/state") / "quenlow";
}

struct Places
{
    std::string beside; // beside the executable
    fs::path perUser;   // empty when the files stay beside the executable
};

Places PlacesFor(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    Places places;
    if (modulePath.empty())
        return places;
    places.beside = ChangeFileExt(modulePath, extension);
    const fs::path beside(places.beside);
    if (FolderWritable(beside.parent_path()))
        return places;
    const fs::path userFolder = UserFolderPath(folder);
    if (!userFolder.empty())
        places.perUser = userFolder / beside.filename();
    return places;
}

} // namespace

std::string UserFileToRead(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    std::error_code error;
    if (!places.perUser.empty() && fs::exists(places.perUser, error))
        return places.perUser.string();
    return places.beside;
}

std::string UserFileToWrite(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    return places.perUser.empty() ? places.beside : places.perUser.string();
}

void PrepareUserFile(const std::string &modulePath, std::string_view extension, UserFolder folder)
{
    const Places places = PlacesFor(modulePath, extension, folder);
    if (places.perUser.empty())
        return;
    std::error_code error;
    const fs::path userFolder = places.perUser.parent_path();
    if (fs::create_directories(userFolder, error))
        fs::permissions(userFolder, fs::perms::owner_all, error);
    // The user's copy starts as the file beside the executable, so comments and
    // keys kept there carry over.
    // The user's copy is the user's own to write, whatever the original's bits.
    if (!fs::exists(places.perUser, error) && fs::is_regular_file(places.beside, error) &&
        fs::copy_file(places.beside, places.perUser, error))
        fs::permissions(places.perUser, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
}

std::string UserFolderFile(UserFolder folder, std::string_view name, bool create)
{
    const fs::path userFolder = UserFolderPath(folder);
    if (userFolder.empty())
        return {};
    if (create) {
        std::error_code error;
        if (fs::create_directories(userFolder, error))
            fs::permissions(userFolder, fs::perms::owner_all, error);
    }
    return (userFolder / name).string();
}
