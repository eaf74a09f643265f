// Memory figures of the running benchmark, read from /proc/self/status.
#pragma once

#include <fstream>
#include <string>

// A figure from /proc/self/status in megabytes ("VmRSS", "VmHWM"); 0 if absent.
inline double StatusMegabytes(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}
