#include "platform/files/ModulePath.h"

namespace {

// Where a file name starts: after the last folder separator (on Windows also
// a drive's colon); a backslash is an ordinary character in a Linux name.
#ifdef _WIN32
constexpr std::string_view separators = "/\\:";
#else
constexpr std::string_view separators = "/";
#endif

} // namespace

std::string ChangeFileExt(std::string_view path, std::string_view extension)
{
    const auto separator = path.find_last_of(separators);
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
