/*
 * Serves the reading end of a named pipe to a test, collecting what a writer sends on a background
 * thread. That thread appends to a shared buffer under a mutex and wakes WaitFor, which hands the
 * test a copy. Closing must first stop and join the thread, and only then close the handle it
 * reads from.
 */
#include "PipeSink.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

PipeSink::PipeSink(bool reading, DWORD bufferBytes)
{
    // Together with the process id this keeps names apart, both between sinks in one process and
    // between test runs side by side.
    static std::atomic<unsigned> count{0};
    path =
        "\\\\.\\pipe\\quenlow-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count.fetch_add(1));
    pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                            bufferBytes, bufferBytes, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateNamedPipeA failed: " + std::to_string(GetLastError()));
    if (reading)
        StartReading();
}

PipeSink::~PipeSink()
{
    CloseReader();
}

void PipeSink::StartReading()
{
    // A thread that has ended stays joinable until it is joined, so a second call starts nothing,
    // even if Read has already returned.
    if (!reader.joinable())
        reader = std::thread([this] { Read(); });
}

void PipeSink::CloseReader()
{
    {
        // Held only for the flag: Read takes the same mutex, so keeping it through join() would
        // deadlock.
        std::lock_guard guard(lock);
        stopping = true;
    }
    // Disconnected, the pipe fails the read under way and any read the reader
    // was about to start, so the reader cannot miss the cancel and wait on.
    if (pipe != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(pipe);
        CancelIoEx(pipe, nullptr);
    }
    if (reader.joinable())
        reader.join();
    if (pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(pipe);
        pipe = INVALID_HANDLE_VALUE;
    }
}

void PipeSink::Read()
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (stopping)
                break;
        }
        // The system writes into `buffer` and `overlapped` while a read is pending, so neither may
        // go out of scope before GetOverlappedResult has waited it out.
        unsigned char buffer[256];
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            if (GetLastError() == ERROR_PIPE_LISTENING) { // no writer yet
                Sleep(1);
                continue;
            }
            break;
        }
        if (!GetOverlappedResult(pipe, &overlapped, &got, TRUE)) {
            if (GetLastError() == ERROR_PIPE_LISTENING) {
                Sleep(1);
                continue;
            }
            break;
        }
        std::lock_guard guard(lock);
        received.insert(received.end(), buffer, buffer + got);
        arrived.notify_all();
    }
    CloseHandle(event);
}

std::vector<unsigned char> PipeSink::WaitFor(std::size_t count, int timeoutMs)
{
    std::unique_lock guard(lock);
    // The count is of all bytes since the start, as nothing here empties `received`. On a timeout
    // the caller gets whatever has come, perhaps fewer than asked.
    arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return received.size() >= count; });
    return received;
}
