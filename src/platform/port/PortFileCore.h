// What an open port file's writes, cancels and close share on both systems:
// the count of writes under way, the cancel generation and the closed mark,
// all under one lock, with two hooks per system: wake the writes now waiting
// (Linux: an eventfd beside the descriptor in poll; Windows: an event beside
// the write's own in the wait), and release the system's file once the last
// write has let go of it.
//
// - A write registers for its stay (Use) and is refused once the file is closed.
// - Cancel wakes every write now waiting; a write sees whether a cancel or a
//   close came after it was admitted (Cancelled), and ends itself. Only a
//   write touches the system's file while it runs, and only while registered,
//   so no cancel or close pulls the file from under it.
// - Close marks the file closed, wakes the writes, waits until none is
//   registered, then releases the file. Every write is bounded in time, so is
//   this wait.
// Thread-safe. ClearWake runs under the core's lock and must not block; Wake
// runs outside it, so the lock a write takes is never held across the wake's
// system call; Release runs after both, when no write can reach the file and
// no wake-up is under way, so a release that waits (a terminal's output
// leaving) holds up no write.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class PortFileCore
{
public:
    PortFileCore() = default;
    virtual ~PortFileCore() = default;
    PortFileCore(const PortFileCore &) = delete;
    PortFileCore &operator=(const PortFileCore &) = delete;

    // A write's stay on the file: refused once the file is closed.
    class Use
    {
    public:
        explicit Use(PortFileCore &file) : file(file)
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
            if (--file.writers == 0) {
                file.TakeBackWake();
                file.idle.notify_all();
            }
        }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        bool Admitted() const { return admitted; }
        // True when a cancel or close came after this write was admitted; else
        // a wake-up left over from a cancel before it began is cleared.
        bool Cancelled()
        {
            std::lock_guard lock(file.stateMutex);
            if (file.closed || file.cancels != generation)
                return true;
            file.TakeBackWake();
            return false;
        }

    private:
        PortFileCore &file;
        bool admitted = false;
        std::uint64_t generation = 0;
    };

    void Cancel()
    {
        bool wake;
        {
            std::lock_guard lock(stateMutex);
            wake = CountCancel();
        }
        if (wake)
            SendWake();
    }

    // The derived file calls this from its destructor, while its hooks still exist.
    void Close()
    {
        bool wake;
        {
            std::lock_guard lock(stateMutex);
            if (closed)
                return;
            closed = true;
            wake = CountCancel();
        }
        if (wake)
            SendWake();
        {
            std::unique_lock lock(stateMutex);
            idle.wait(lock, [this] { return writers == 0 && waking == 0; });
        }
        Release();
    }

protected:
    // Wakes the writes waiting on the file.
    virtual void Wake() = 0;
    // Takes back a wake-up no write needs any more.
    virtual void ClearWake() = 0;
    // Releases the system's file; no write uses it and none will.
    virtual void Release() = 0;

private:
    // Under the lock: true when writes wait to be woken, and the caller then
    // sends the wake-up, counted among those under way.
    bool CountCancel()
    {
        ++cancels;
        if (writers == 0)
            return false;
        ++waking;
        return true;
    }
    // Outside the lock, so no write's admission or end waits behind the wake's
    // system call. A write that ends clears the wake-up only when one was
    // sent, so a write in the usual case makes no system call for it.
    void SendWake()
    {
        Wake();
        std::lock_guard lock(stateMutex);
        wakeSent = true;
        if (--waking == 0 && writers == 0)
            idle.notify_all();
    }
    void TakeBackWake()
    {
        if (wakeSent) {
            ClearWake();
            wakeSent = false;
        }
    }

    std::mutex stateMutex;
    bool wakeSent = false;
    std::condition_variable idle;
    int writers = 0;
    // Wake-ups being sent: the file is released only once none is.
    int waking = 0;
    bool closed = false;
    std::uint64_t cancels = 0;
};
