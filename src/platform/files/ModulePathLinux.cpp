#include "platform/files/ModulePath.h"

#include <filesystem>
#include <system_error>

std::string ModuleFileName()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string ChangeFileExt(std::string_view path, std::string_view extension)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    std::string result(hasExtension ? path.substr(0, dot) : path);
    result += extension;
    return result;
}

std::string ModuleFileNameWithExtension(std::string_view extension)
{
    const std::string exe = ModuleFileName();
    return exe.empty() ? std::string() : ChangeFileExt(exe, extension);
}
