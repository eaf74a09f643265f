// ByteWriter: writes the rig's single bytes (a script's WriteByte) on a thread
// of its own, in the order asked, so a stalled port never holds the GUI thread.
// Each write is bounded by the port's own limit (PortChannel::WriteWithin);
// its outcome comes back on the GUI thread through `done`, called from the
// owner's event loop. Cancel drops the bytes not yet begun (their `done` gets
// ERROR_OPERATION_ABORTED) and cuts short the one under way.
//
// Threads: Write, Cancel, Pending and the destructor on the GUI thread; the
// worker calls only PortChannel::WriteWithin. Jobs and outcomes cross under
// the writer's own mutex. The destructor drops what is queued, cuts short the
// write under way and joins; outcomes not yet delivered are never called.
#pragma once

#include "platform/WinTypes.h"

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class PortChannel;

class ByteWriter
{
public:
    ByteWriter(PortChannel &channel, QObject &owner, DWORD limitMs);
    ~ByteWriter();
    ByteWriter(const ByteWriter &) = delete;
    ByteWriter &operator=(const ByteWriter &) = delete;

    // `done` gets 0 or the system's error code, on the owner's thread.
    void Write(std::uint8_t value, std::function<void(DWORD error)> done);
    void Cancel();
    // Bytes asked for whose outcome has not come back yet.
    int Pending() const { return pending; }

private:
    struct Job
    {
        std::uint8_t value;
        std::function<void(DWORD)> done;
    };
    struct Outcome
    {
        std::function<void(DWORD)> done;
        DWORD error;
    };
    void Run();
    void Finish(Job job, DWORD error);
    void Deliver();

    PortChannel &channel;
    QObject &owner;
    const DWORD limitMs;
    int pending = 0; // GUI thread only
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::deque<Outcome> outcomes;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};
