// ByteWriter: writes the rig's single bytes (a script's WriteByte) on a thread
// of its own, in the order asked, so a stalled port never holds the GUI thread.
// Each write is bounded by the port's own limit (PortChannel::WriteWithin);
// its outcome comes back through `done`, called by Deliver on the GUI thread,
// which the owner runs when `wakeOwner` (called on the writer's thread) asks it to. Cancel drops the bytes not yet
// begun (their `done` gets ERROR_OPERATION_ABORTED) and cuts short the one under way.
//
// Threads: Write, Cancel, Deliver and the destructor on the GUI thread; the
// worker calls only PortChannel::WriteWithin. Jobs and outcomes cross under
// the writer's own mutex. The destructor drops what is queued, cuts short the
// write under way and joins; outcomes not yet delivered are never called.
#pragma once

#include "platform/WinTypes.h"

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
    ByteWriter(PortChannel &channel, std::function<void()> wakeOwner, DWORD limitMs);
    ~ByteWriter();
    ByteWriter(const ByteWriter &) = delete;
    ByteWriter &operator=(const ByteWriter &) = delete;

    // `done` gets 0 or the system's error code, on the owner's thread.
    void Write(std::uint8_t value, std::function<void(DWORD error)> done);
    void Cancel();
    // Calls `done` of every byte whose outcome is in.
    void Deliver();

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

    PortChannel &channel;
    std::function<void()> wakeOwner;
    const DWORD limitMs;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::deque<Outcome> outcomes;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};
