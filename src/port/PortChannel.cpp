#include "port/PortChannel.h"

#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"

#include <algorithm>
#include <cstdint>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Whether the device is a terminal: until the platform layer answers
// GetCommState, a terminal device counts as a serial line.
bool IsSerialLine([[maybe_unused]] const std::string &device)
{
#ifdef _WIN32
    return false;
#else
    const int fd = ::open(ResolveDeviceName(device.c_str()).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal;
#endif
}

} // namespace

PortChannel::OpenResult PortChannel::Open(const std::string &device, const SerialSettings & /*serial*/)
{
    // The old handle is closed before the new open: the port is held
    // exclusively, so opening the same port again would otherwise be refused.
    Close();
    const HANDLE opened = CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE{});
    if (opened == INVALID_HANDLE_VALUE)
        return {OpenStage::OpenFailed, GetLastError()};
    {
        ScopedLock<Mutex> guard(lock);
        handle = opened;
        ++generation;
    }
    const bool serialLine = IsSerialLine(device);
    if (!SetCommTimeouts(opened, &writeTimeouts))
        return {OpenStage::TimeoutsFailed, GetLastError(), serialLine};
    return {OpenStage::Opened, 0, serialLine};
}

void PortChannel::Close()
{
    HANDLE closing;
    {
        ScopedLock<Mutex> guard(lock);
        closing = handle;
        handle = INVALID_HANDLE_VALUE;
        ++generation;
    }
    // Outside the lock: the close wakes a write waiting on this port and
    // returns once that write has let go of the descriptor.
    if (closing != INVALID_HANDLE_VALUE)
        CloseHandle(closing);
}

bool PortChannel::IsOpen() const
{
    ScopedLock<Mutex> guard(lock);
    return handle != INVALID_HANDLE_VALUE;
}

DWORD PortChannel::Write(HANDLE port, std::uint8_t byte)
{
    DWORD written = 0;
    if (WriteFile(port, &byte, 1, &written, nullptr))
        return 0;
    return GetLastError();
}

bool PortChannel::IsStale(std::uint64_t openGeneration) const
{
    ScopedLock<Mutex> guard(lock);
    return generation != openGeneration;
}

void PortChannel::CancelWrite()
{
    HANDLE port;
    {
        ScopedLock<Mutex> guard(lock);
        port = handle;
    }
    if (port != INVALID_HANDLE_VALUE)
        CancelIoEx(port, nullptr);
}

DWORD PortChannel::WriteWithin(std::uint8_t byte, DWORD limitMs)
{
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    // The port's own bound, if it has one: both parts zero means none at all,
    // so the limit alone bounds the write then. A limit of 0 would mean "no
    // time-out" too, so the bound is at least a millisecond.
    COMMTIMEOUTS bounded = writeTimeouts;
    const std::uint64_t own =
        std::uint64_t{writeTimeouts.WriteTotalTimeoutMultiplier} + writeTimeouts.WriteTotalTimeoutConstant;
    const std::uint64_t limit = std::max<DWORD>(limitMs, 1);
    bounded.WriteTotalTimeoutMultiplier = 0;
    bounded.WriteTotalTimeoutConstant = static_cast<DWORD>(own == 0 ? limit : std::min(own, limit));
    if (!SetCommTimeouts(handle, &bounded))
        return GetLastError();
    const DWORD error = Write(handle, byte);
    // The player's writes keep the port's own time-outs.
    SetCommTimeouts(handle, &writeTimeouts);
    return error;
}
