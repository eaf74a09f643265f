// UniqueHandle: the one owner of a Windows kernel handle (a file, an event).
// Closes it when it goes, keeping the last error as it was, so a failure being
// reported is not overwritten.
//
// Threads: one owner at a time; moving hands the handle over. Errors: none.
#pragma once

#include "platform/WinTypes.h"

#include <utility>

class UniqueHandle
{
public:
    explicit UniqueHandle(HANDLE handle = nullptr) noexcept : handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
    {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other) {
            Reset();
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    HANDLE Get() const noexcept { return handle; }
    bool Valid() const noexcept { return handle != nullptr; }

    void Reset() noexcept
    {
        if (handle) {
            const DWORD saved = ::GetLastError();
            ::CloseHandle(handle);
            ::SetLastError(saved);
        }
        handle = nullptr;
    }

private:
    HANDLE handle;
};
