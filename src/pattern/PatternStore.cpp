#include "pattern/PatternStore.h"

void PatternStore::Resize(std::size_t count)
{
    std::vector<std::uint8_t> replacement(count, 0);
    {
        ScopedLock<Mutex> guard(lock);
        bytes.swap(replacement);
    }
    // The old block is freed here, after the lock is left.
}

bool PatternStore::SetBit(std::int64_t row, unsigned bit, bool value)
{
    if (bit > 7)
        return false;
    ScopedLock<Mutex> guard(lock);
    if (row < 0 || static_cast<std::uint64_t>(row) >= bytes.size())
        return false;
    std::uint8_t &byte = bytes[static_cast<std::size_t>(row)];
    if (value)
        byte |= static_cast<std::uint8_t>(1u << bit);
    else
        byte &= static_cast<std::uint8_t>(~(1u << bit));
    return true;
}

std::vector<std::uint8_t> PatternStore::Copy() const
{
    ScopedLock<Mutex> guard(lock);
    return bytes;
}
