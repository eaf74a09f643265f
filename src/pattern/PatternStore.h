// PatternStore: the pattern bytes, one per data row, bit 7 in the leftmost
// bit column. Owns the bytes; the grid's cells are the master copy of every bit
// and the window copies them in as the cells are painted.
//
// Threads: the store is given a lock (the program's patternMutex), which the
// player's step takes to read one byte, so every hold of it is short and no
// whole pattern is built, copied or freed by the store under it. The bytes
// live in a block that a whole-pattern reader pins under the lock and reads
// outside it; a bit change while such a reader holds the block goes to a copy
// of it, made outside the lock, so a pinned block never changes. Resize and
// Replace build the new block outside the lock and swap it in, so a reader
// sees the old pattern or the whole new one. The bytes are reached only
// through these calls: no reference to them leaves the store. No Qt, no window.
#pragma once

#include "common/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PatternStore
{
public:
    explicit PatternStore(Mutex &lock) : lock(lock), bytes(std::make_shared<Bytes>()) {}
    PatternStore(const PatternStore &) = delete;
    PatternStore &operator=(const PatternStore &) = delete;

    // Replaces the pattern by `count` zero bytes.
    void Resize(std::size_t count);
    // Sets or clears one bit of one row; a row or bit outside the pattern is
    // refused (false) and changes nothing.
    bool SetBit(std::int64_t row, unsigned bit, bool value);
    // Swaps in a whole new pattern (built by the caller, outside the lock);
    // `whileSwapping` runs under the lock with the swap, so the player sees
    // what it changes together with the new pattern. Call it without holding
    // the lock: the old pattern is freed once the store lets the lock go.
    void Replace(std::vector<std::uint8_t> replacement, const std::function<void()> &whileSwapping = {});
    // A copy of the bytes as they are now, made outside the lock.
    std::vector<std::uint8_t> Copy() const;
    // Runs `read` on the bytes as they are now and returns its result; `read`
    // runs outside the lock and must not keep a reference to them.
    template <typename F>
    decltype(auto) Read(F &&read) const
    {
        const Pinned pinned(*this);
        return std::forward<F>(read)(pinned.Get());
    }

    // For a caller holding Lock() (the player's step): the number of bytes and
    // the byte at `index`, below that number.
    std::size_t HeldSize() const { return bytes->size(); }
    std::uint8_t HeldByte(std::size_t index) const { return (*bytes)[index]; }

    Mutex &Lock() const { return lock; }

private:
    using Bytes = std::vector<std::uint8_t>;

    // The current block, held for a reader from construction to destruction.
    // It is let go under the lock, so a change in place that follows is
    // ordered after the read.
    class Pinned
    {
    public:
        explicit Pinned(const PatternStore &store);
        ~Pinned();
        Pinned(const Pinned &) = delete;
        Pinned &operator=(const Pinned &) = delete;
        const Bytes &Get() const { return *block; }

    private:
        const PatternStore &store;
        std::shared_ptr<const Bytes> block;
    };

    void Swap(std::shared_ptr<Bytes> replacement, const std::function<void()> &whileSwapping = {});

    Mutex &lock;
    // Shared only with readers that pinned it; changed in place only when not.
    std::shared_ptr<Bytes> bytes;
};
