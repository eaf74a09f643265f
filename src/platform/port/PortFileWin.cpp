// The port layer on Windows: the system's files and devices, written with
// overlapped I/O so that a time-out, a cancel or a close can end a write.
#include "platform/port/PortFileWin.h"
#include "platform/port/PortHandleTable.h"

#include "platform/files/UniqueHandle.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace {

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

class PortFile
{
public:
    explicit PortFile(HANDLE system) : system(system)
    {
        const DWORD type = GetFileType(system);
        device = type == FILE_TYPE_CHAR;
        disk = type == FILE_TYPE_DISK;
    }
    ~PortFile() { Close(); }
    PortFile(const PortFile &) = delete;
    PortFile &operator=(const PortFile &) = delete;

    // A write's stay on the file: refused once the file is closed.
    class Use
    {
    public:
        explicit Use(PortFile &file) : file(file)
        {
            std::lock_guard lock(file.stateMutex);
            admitted = !file.closed;
            if (admitted) {
                ++file.writers;
                generation = file.cancels;
            }
        }
        ~Use()
        {
            if (!admitted)
                return;
            std::lock_guard lock(file.stateMutex);
            if (--file.writers == 0)
                file.idle.notify_all();
        }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        bool Admitted() const { return admitted; }
        // True when a cancel or close came after this write was admitted.
        bool Cancelled() const
        {
            std::lock_guard lock(file.stateMutex);
            return file.closed || file.cancels != generation;
        }

    private:
        PortFile &file;
        bool admitted = false;
        std::uint64_t generation = 0;
    };

    // The system cancels what is pending; a write admitted but not yet issued
    // sees the new count once it has issued its write, and cancels it itself.
    void Cancel()
    {
        {
            std::lock_guard lock(stateMutex);
            ++cancels;
        }
        ::CancelIoEx(system.Get(), nullptr);
    }

    void Close()
    {
        std::unique_lock lock(stateMutex);
        if (closed)
            return;
        closed = true;
        ++cancels;
        if (writers > 0)
            ::CancelIoEx(system.Get(), nullptr);
        idle.wait(lock, [this] { return writers == 0; });
        system.Reset();
    }

    HANDLE System() const { return system.Get(); }
    bool Device() const { return device; }
    bool Disk() const { return disk; }

    std::mutex timeoutsMutex;
    COMMTIMEOUTS timeouts{};

private:
    UniqueHandle system;
    bool device = false;
    bool disk = false;
    std::mutex stateMutex;
    std::condition_variable idle;
    int writers = 0;
    bool closed = false;
    std::uint64_t cancels = 0;
};

PortHandleTable<PortFile> &Handles()
{
    // Far from the small values the system's own handles take, so a handle
    // mixed up with one of ours is refused rather than taken.
    static PortHandleTable<PortFile> table(0x51000000);
    return table;
}

// How long a write of `count` bytes may wait; INFINITE when both parts are zero.
DWORD WriteBudgetMs(PortFile &file, DWORD count)
{
    std::lock_guard lock(file.timeoutsMutex);
    const DWORD multiplier = file.timeouts.WriteTotalTimeoutMultiplier;
    const DWORD constant = file.timeouts.WriteTotalTimeoutConstant;
    if (multiplier == 0 && constant == 0)
        return INFINITE;
    const std::uint64_t budget = std::uint64_t{multiplier} * count + constant;
    return static_cast<DWORD>(std::min<std::uint64_t>(budget, INFINITE - 1));
}

// 0, or the system's code for the failure.
DWORD WriteOverlapped(PortFile &file, const PortFile::Use &use, const void *buffer, DWORD count, DWORD &written)
{
    UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid())
        return GetLastError();
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    if (file.Disk()) {
        // Both offsets all ones: at the end of the file, as an append.
        overlapped.Offset = 0xFFFFFFFF;
        overlapped.OffsetHigh = 0xFFFFFFFF;
    }
    const DWORD budget = WriteBudgetMs(file, count);
    if (!::WriteFile(file.System(), buffer, count, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
        return GetLastError();

    // A cancel that came between admission and the write's issue found nothing to cancel.
    bool timedOut = false;
    if (use.Cancelled())
        ::CancelIoEx(file.System(), &overlapped);
    else if (WaitForSingleObject(done.Get(), budget) == WAIT_TIMEOUT) {
        timedOut = true;
        ::CancelIoEx(file.System(), &overlapped);
    }
    // The write owns `overlapped` and the buffer until it has ended.
    if (GetOverlappedResult(file.System(), &overlapped, &written, TRUE))
        return written == count ? 0 : ERROR_TIMEOUT;
    const DWORD error = GetLastError();
    return timedOut && error == ERROR_OPERATION_ABORTED ? ERROR_TIMEOUT : error;
}

} // namespace

std::string ResolveDeviceName(const char *fileName)
{
    return fileName ? fileName : "";
}

HANDLE PortCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                       DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    const HANDLE system = ::CreateFileA(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition,
                                        flagsAndAttributes | FILE_FLAG_OVERLAPPED, templateFile);
    if (system == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    return Handles().Add(std::make_shared<PortFile>(system));
}

BOOL PortWriteFile(HANDLE handle, const void *buffer, DWORD bytesToWrite, DWORD *bytesWritten, void *overlapped)
{
    DWORD written = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    const auto file = Handles().Find(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (overlapped || (!buffer && bytesToWrite > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    {
        PortFile::Use use(*file);
        if (!use.Admitted())
            error = ERROR_INVALID_HANDLE; // closed since it was looked up
        else if (bytesToWrite > 0)
            error = WriteOverlapped(*file, use, buffer, bytesToWrite, written);
    }
    if (bytesWritten)
        *bytesWritten = written;
    // Set last: the locks on the way out may change the thread's last error.
    return error == 0 ? TRUE : Fail(error);
}

BOOL PortCloseHandle(HANDLE handle)
{
    const auto file = Handles().Remove(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    file->Close();
    return TRUE;
}

BOOL PortCancelIoEx(HANDLE handle, void *overlapped)
{
    const auto file = Handles().Find(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    file->Cancel();
    return TRUE;
}

BOOL PortSetCommTimeouts(HANDLE handle, const COMMTIMEOUTS *timeouts)
{
    const auto file = Handles().Find(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!timeouts)
        return Fail(ERROR_INVALID_PARAMETER);
    // A device ends its own writes too where it takes time-outs; one that
    // refuses them (Wine's devices do) is bounded by the layer's wait alone.
    if (file->Device())
        ::SetCommTimeouts(file->System(), const_cast<COMMTIMEOUTS *>(timeouts));
    std::lock_guard lock(file->timeoutsMutex);
    file->timeouts = *timeouts;
    return TRUE;
}
