// The program's one lock type and its scoped guard. The owning thread may take
// a Mutex again (the log window relies on that); every path out of a guarded
// block releases it.
#pragma once

#include <mutex>

class Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void Enter() { section.lock(); }
    void Leave() { section.unlock(); }

private:
    std::recursive_mutex section;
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
