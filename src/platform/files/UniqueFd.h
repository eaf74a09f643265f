// UniqueFd: the one owner of a POSIX file descriptor. Closes it when it goes,
// keeping errno as it was, so a failure being reported is not overwritten.
//
// Threads: one owner at a time; moving hands the descriptor over. Errors: the
// destructor ignores close's result; Close() reports it (a late write error of
// a file being saved shows there).
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) noexcept : fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const noexcept { return fd; }
    bool Valid() const noexcept { return fd >= 0; }

    // Closes the descriptor held now, if any, and takes `replacement`.
    void Reset(int replacement = -1) noexcept
    {
        if (fd >= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
        fd = replacement;
    }
    // Closes now; false (errno set) when close itself failed.
    bool Close() noexcept
    {
        const int r = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return r == 0;
    }

private:
    int fd;
};
