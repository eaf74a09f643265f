#include "port/PortChannel.h"

#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"

#include <algorithm>
#include <cstdint>

namespace {

// 0, or the system's code for why the line refused its settings.
DWORD SetUpSerialLine(HANDLE port, DCB dcb, const SerialSettings &serial)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = serial.baudRate;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = serial.raiseDtrRts ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = serial.raiseDtrRts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return portfile::SetCommState(port, &dcb) ? 0 : GetLastError();
}

} // namespace

PortChannel::OpenResult PortChannel::Open(const std::string &device, const SerialSettings &serial)
{
    // The old handle is closed before the new open: the port is held
    // exclusively, so opening the same port again would otherwise be refused.
    Close();
    const HANDLE opened = portfile::CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE{});
    if (opened == INVALID_HANDLE_VALUE)
        return {OpenStage::OpenFailed, GetLastError()};
    // Set up before the player can see the handle, so no step goes out at the old settings.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool isSerial = portfile::GetCommState(opened, &dcb);
    if (isSerial) {
        if (const DWORD error = SetUpSerialLine(opened, dcb, serial); error != 0) {
            portfile::CloseHandle(opened);
            return {OpenStage::CommStateFailed, error, true};
        }
    }
    // The time-outs too: a step through a handle without them could wait for ever.
    const bool timeoutsSet = portfile::SetCommTimeouts(opened, &writeTimeouts);
    const DWORD timeoutsError = timeoutsSet ? 0 : GetLastError();
    {
        ScopedLock<Mutex> guard(lock);
        handle = opened;
        ++generation;
    }
    if (!timeoutsSet)
        return {OpenStage::TimeoutsFailed, timeoutsError, isSerial};
    return {OpenStage::Opened, 0, isSerial};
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
        portfile::CloseHandle(closing);
}

bool PortChannel::IsOpen() const
{
    ScopedLock<Mutex> guard(lock);
    return handle != INVALID_HANDLE_VALUE;
}

DWORD PortChannel::Write(HANDLE port, std::uint8_t byte)
{
    DWORD written = 0;
    if (portfile::WriteFile(port, &byte, 1, &written, nullptr))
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
        portfile::CancelIoEx(port, nullptr);
}

void PortChannel::DiscardPending()
{
    HANDLE port;
    {
        ScopedLock<Mutex> guard(lock);
        port = handle;
    }
    if (port != INVALID_HANDLE_VALUE)
        portfile::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
}

DWORD PortChannel::WriteWithin(std::uint8_t byte, DWORD limitMs)
{
    // Read under the lock: a thread other than the one that opens and closes may write.
    HANDLE port;
    {
        ScopedLock<Mutex> guard(lock);
        port = handle;
    }
    if (port == INVALID_HANDLE_VALUE)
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
    if (!portfile::SetCommTimeouts(port, &bounded))
        return GetLastError();
    const DWORD error = Write(port, byte);
    // The player's writes keep the port's own time-outs.
    portfile::SetCommTimeouts(port, &writeTimeouts);
    return error;
}
