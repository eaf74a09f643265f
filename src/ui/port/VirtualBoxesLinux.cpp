#include "ui/port/VirtualBoxes.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

std::string VirtualBoxFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base =
        runtime != nullptr && *runtime != '\0' ? runtime : "/tmp/quenlow-" + std::to_string(::getuid());
    return base + "/quenlow/boxes";
}

std::vector<SerialDevice> ListVirtualBoxes(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<SerialDevice> boxes;
    std::error_code error;
    // A folder that is absent or unreadable holds no box.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code linkError;
        // A link left by a monitor that did not end cleanly points at nothing.
        if (!entry->is_symlink(linkError) || !fs::exists(entry->path(), linkError))
            continue;
        const std::string name = entry->path().filename().string();
        boxes.push_back({entry->path().string(), name + " (quenlow-monitor virtual box)"});
    }
    return boxes;
}
