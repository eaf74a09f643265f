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

std::string ChangeFileExt(std::string_view path, std::string_view extension)
{
    const auto separator = path.find_last_of("/\\:");
    const auto dot = path.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
    std::string result(hasExtension ? path.substr(0, dot) : path);
    result += extension;
    return result;
}

std::string ModuleFileNameWithExtension(std::string_view extension)
{
    const std::string exe = ModuleFileName();
    return exe.empty() ? std::string() : ChangeFileExt(exe, extension);
}
