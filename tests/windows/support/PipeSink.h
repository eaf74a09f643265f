// A named pipe standing in for a port (the Windows counterpart of the FIFO
// the Linux tests use), with the test holding the server end, so the program's
// writes can be read back byte for byte, or left unread to stall the writer.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PipeSink
{
public:
    // A pipe whose buffer holds `bufferBytes`; with `reading` a thread takes
    // every byte as it comes, else bytes wait in the pipe until StartReading.
    explicit PipeSink(bool reading = true, DWORD bufferBytes = 4096);
    ~PipeSink();
    PipeSink(const PipeSink &) = delete;
    PipeSink &operator=(const PipeSink &) = delete;

    const std::string &Path() const { return path; }
    void StartReading();
    // Ends the server end: the writer then gets ERROR_NO_DATA.
    void CloseReader();
    // Waits up to `timeoutMs` until at least `count` bytes arrived in all; everything so far.
    std::vector<unsigned char> WaitFor(std::size_t count, int timeoutMs);

private:
    void Read();

    std::string path;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<unsigned char> received;
    bool stopping = false;
};
