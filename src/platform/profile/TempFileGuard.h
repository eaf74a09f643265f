// Removes a temporary file on every way out of a save unless Release() says it
// was moved into place. Keeps errno, so the save's own error survives.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

class TempFileGuard
{
public:
    explicit TempFileGuard(std::string path) : path(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!path.empty()) {
            const int saved = errno;
            std::remove(path.c_str());
            errno = saved;
        }
    }
    TempFileGuard(const TempFileGuard &) = delete;
    TempFileGuard &operator=(const TempFileGuard &) = delete;

    void Release() { path.clear(); }

private:
    std::string path;
};
