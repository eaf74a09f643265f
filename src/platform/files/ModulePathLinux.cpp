#include "platform/files/ModulePath.h"

#include <filesystem>
#include <system_error>

std::string ModuleFileName()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}
