// PortChannel: the one open port of the program. Owns its handle: open by
// name, close, write one byte, cut short a write that waits on a stalled
// reader, and drop what a serial line still holds unsent.
//
// Threads: Open, Close, CancelWrite and DiscardPending run on the GUI thread;
// the player reads the handle under the lock the channel is given (the
// program's patternMutex) and writes outside it. The handle changes only
// under that lock, so a step sees the old or the new handle. A write through
// a handle closed meanwhile fails (ERROR_INVALID_HANDLE or
// ERROR_OPERATION_ABORTED): the platform's CloseHandle waits until no write
// uses it. Each open of the port has a
// generation number of its own, so that a failed write can tell a port closed
// or replaced meanwhile from a real fault, even where the system reuses handle
// values. No call waits for a write's time-out. No Qt, no window.
//
// Errors: results carry the system error code (LastError.h).
#pragma once

#include "common/Mutex.h"
#include "platform/WinTypes.h"
#include "platform/port/PortFile.h"
#include "port/SerialSettings.h"

#include <cstdint>
#include <string>

class PortChannel
{
public:
    enum class OpenStage
    {
        Opened,
        OpenFailed,
        CommStateFailed, // a serial line that refused its settings: closed again
        TimeoutsFailed
    };
    struct OpenResult
    {
        OpenStage stage;
        DWORD error;         // 0 when opened
        bool serial = false; // a serial line, running at the settings' baud rate
    };

    explicit PortChannel(Mutex &lock) : lock(lock) {}
    ~PortChannel() { Close(); }
    PortChannel(const PortChannel &) = delete;
    PortChannel &operator=(const PortChannel &) = delete;

    // The program's write time-outs: a byte may take 3000 ms + 3000 ms.
    static constexpr COMMTIMEOUTS ProgramTimeouts{MAXDWORD, 3000, 3000, 3000, 3000};

    // Closes the open port, if any, and opens `device` exclusively for writing
    // with the write time-outs (ProgramTimeouts unless set otherwise). A port
    // that is a serial line (GetCommState answers for it) is set to 8N1 without
    // flow control at `serial`'s rate, DTR and RTS as `serial` says; if that
    // fails it is closed again. A port whose time-outs could not be set stays open.
    OpenResult Open(const std::string &device, const SerialSettings &serial = {});
    // Closes the open port, if any. On Linux a serial line lets its output
    // leave for half a second at most, and drops it at once when the last
    // write found no room (PortFile.h), so a stalled line holds the caller no
    // longer and sends nothing stale later.
    void Close();
    bool IsOpen() const;
    // The time-outs of the ports opened from now on (GUI thread). Tests shorten
    // them so that a write waiting out its time-out takes the same path quickly.
    void SetWriteTimeouts(const COMMTIMEOUTS &timeouts) { writeTimeouts = timeouts; }

    // The handle in use now and the generation of its open; the caller holds
    // Lock() or is the GUI thread.
    const HANDLE &Handle() const { return handle; }
    std::uint64_t Generation() const { return generation; }
    Mutex &Lock() const { return lock; }

    // Writes one byte through `port` (a handle read under the lock): 0, or the
    // system's error code.
    static DWORD Write(HANDLE port, std::uint8_t byte);
    // Writes one byte through the open port, waiting at most `limitMs` (at
    // least 1 ms), or the port's own time-out if it is shorter; a port without
    // time-outs of its own waits `limitMs`: 0, or the system's error code. For
    // the few bytes the program writes itself (the safe state on the GUI
    // thread, a script's byte on the rig's writer thread), so a stalled port
    // holds the caller briefly; the player must be stopped. A Close meanwhile
    // cuts it short.
    DWORD WriteWithin(std::uint8_t byte, DWORD limitMs);
    // True when the port of `openGeneration` (read with its handle) is no
    // longer the open one: closed or replaced.
    bool IsStale(std::uint64_t openGeneration) const;
    // Ends a write now waiting on the open port (it fails with ERROR_OPERATION_ABORTED).
    void CancelWrite();
    // Drops the bytes a serial line has taken and not sent yet, and ends a
    // write waiting for room, so after a stop no stale step reaches the box
    // and the next byte written (the safe state) is the next to go out. Other
    // ports hold no such bytes. GUI thread, with the player stopped.
    void DiscardPending();

private:
    Mutex &lock;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint64_t generation = 0; // raised at every open and close
    COMMTIMEOUTS writeTimeouts = ProgramTimeouts;
};
