// PatternStore: the pattern bytes, one per data row, bit 7 in the leftmost
// bit column. Owns the bytes; the grid's cells are the master copy of every bit
// and the window copies them in as the cells are painted.
//
// Threads: every change and every read happen under the lock the store is given
// (the program's patternMutex), held only for the change or the read itself.
// A resize builds the new bytes outside the lock and swaps them in, so a reader
// sees the old pattern or the whole new one. The bytes are reached only through
// these calls: no reference to them leaves the store. No Qt, no window.
#pragma once

#include "common/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class PatternStore
{
public:
    explicit PatternStore(Mutex &lock) : lock(lock) {}
    PatternStore(const PatternStore &) = delete;
    PatternStore &operator=(const PatternStore &) = delete;

    // Replaces the pattern by `count` zero bytes.
    void Resize(std::size_t count);
    // Sets or clears one bit of one row; a row or bit outside the pattern is
    // refused (false) and changes nothing.
    bool SetBit(std::int64_t row, unsigned bit, bool value);
    // Swaps in a whole new pattern (built by the caller, outside the lock).
    void Replace(std::vector<std::uint8_t> replacement);
    // A copy of the bytes, taken under the lock.
    std::vector<std::uint8_t> Copy() const;
    // Runs `read` on the bytes under the lock and returns its result; `read`
    // must not keep a reference to them.
    template <typename F>
    decltype(auto) Read(F &&read) const
    {
        ScopedLock<Mutex> guard(lock);
        return std::forward<F>(read)(std::as_const(bytes));
    }

    Mutex &Lock() const { return lock; }

private:
    Mutex &lock;
    std::vector<std::uint8_t> bytes;
};
