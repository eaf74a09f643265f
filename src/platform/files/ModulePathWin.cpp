#include "platform/files/ModulePath.h"

#include "platform/WinTypes.h"

std::string ModuleFileName()
{
    // The longest path the system gives is 32,767 characters.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
        std::string path(size, '\0');
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
        if (length == 0)
            return {};
        if (length < size) {
            path.resize(length);
            return path;
        }
    }
    return {};
}
