// A FIFO standing in for a port, with the test holding its read end, so the
// program's writes can be read back byte for byte.
#pragma once

#include <QTemporaryDir>
#include <string>
#include <vector>

class FifoSink
{
public:
    // Creates the FIFO; with `reading` the read end is opened at once, so the
    // program's open succeeds.
    explicit FifoSink(bool reading = true);
    ~FifoSink();
    FifoSink(const FifoSink &) = delete;
    FifoSink &operator=(const FifoSink &) = delete;

    const std::string &Path() const { return path; }
    void OpenReader();
    void CloseReader();
    // Fills the FIFO's buffer through a write end of its own, so every later
    // write waits until the reader takes something (needs the read end open).
    bool Fill();
    // Everything that arrived since the last call, without waiting.
    std::vector<unsigned char> Drain();
    // Waits up to `timeoutMs` until at least `count` bytes arrived in all, processing Qt events meanwhile.
    std::vector<unsigned char> WaitFor(std::size_t count, int timeoutMs);

private:
    QTemporaryDir dir;
    std::string path;
    int readFd = -1;
    std::vector<unsigned char> received;
};

// Points LPTn at `path` for as long as it lives.
class PortMapping
{
public:
    PortMapping(int port, const std::string &path);
    ~PortMapping();
    PortMapping(const PortMapping &) = delete;
    PortMapping &operator=(const PortMapping &) = delete;

private:
    std::string variable;
};
