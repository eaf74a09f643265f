/*
 * Creates a named pipe in a temporary folder and reads back what is written into it, while a
 * separate guard points an environment variable at such a path. Reading needs the read end open;
 * what is read also accumulates in one buffer.
 */
#include "support/FifoSink.h"
#include "support/ReadBack.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

FifoSink::FifoSink(bool reading) : path(dir.filePath("port.fifo").toStdString())
{
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    if (reading)
        OpenReader();
}

FifoSink::~FifoSink()
{
    CloseReader();
}

void FifoSink::OpenReader()
{
    // Non-blocking, so the open returns even though no writer exists yet.
    if (readFd < 0)
        readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool FifoSink::Fill()
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    // Ends when the full pipe refuses a block; these 'x' bytes are read back ahead of later
    // writes.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    return true;
}

void FifoSink::CloseReader()
{
    if (readFd >= 0)
        close(readFd);
    readFd = -1;
}

std::vector<unsigned char> FifoSink::Drain()
{
    return ReadAvailable(readFd, received);
}

std::vector<unsigned char> FifoSink::WaitFor(std::size_t count, int timeoutMs)
{
    ReadUntil(readFd, received, count, timeoutMs);
    // Returns the whole history, including bytes an earlier Drain already handed out.
    return received;
}

PortMapping::PortMapping(int port, const std::string &path) : variable("QUENLOW_LPT" + std::to_string(port))
{
    setenv(variable.c_str(), path.c_str(), 1);
}

PortMapping::~PortMapping()
{
    unsetenv(variable.c_str());
}
