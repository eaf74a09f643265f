// The program's one lock type and its scoped guard. The owning thread may take
// a Mutex again (the log window relies on that); every path out of a guarded
// block releases it.
//
// Priority inheritance: a thread holding a Mutex runs at the priority of the
// highest thread waiting for it, so the real-time timer thread never waits
// behind a normal-priority holder that the scheduler has set aside. Where the
// system has no priority inheritance for such locks (Windows), it is a plain
// recursive lock. Either way a lock that a step takes is held only briefly.
// A thread can ask whether it holds one (HeldHere), as the tests do to prove
// that nothing is allocated or freed under the lock a step takes.
#pragma once

#include <atomic>
#include <pthread.h>

class Mutex
{
public:
    Mutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        // Refused where the system has no such protocol: the lock stays a plain one.
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&section, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~Mutex() { pthread_mutex_destroy(&section); }
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void Enter()
    {
        pthread_mutex_lock(&section);
        if (depth++ == 0)
            owner.store(pthread_self(), std::memory_order_relaxed);
    }
    void Leave()
    {
        if (--depth == 0)
            owner.store(pthread_t{}, std::memory_order_relaxed);
        pthread_mutex_unlock(&section);
    }
    bool HeldHere() const { return pthread_equal(owner.load(std::memory_order_relaxed), pthread_self()) != 0; }

private:
    pthread_mutex_t section;
    // Written only by the holder, under the lock.
    std::atomic<pthread_t> owner{};
    int depth = 0;
};

template <typename Lockable>
class ScopedLock
{
public:
    explicit ScopedLock(Lockable &lock) : lock(lock) { lock.Enter(); }
    ~ScopedLock() { lock.Leave(); }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

private:
    Lockable &lock;
};
