#include "pattern/PatternStore.h"

namespace {

void Change(std::vector<std::uint8_t> &bytes, std::size_t row, std::uint8_t mask, bool value)
{
    if (value)
        bytes[row] |= mask;
    else
        bytes[row] &= static_cast<std::uint8_t>(~mask);
}

} // namespace

PatternStore::Pinned::Pinned(const PatternStore &store) : store(store)
{
    ScopedLock<Mutex> guard(store.lock);
    block = store.bytes;
}

PatternStore::Pinned::~Pinned()
{
    {
        ScopedLock<Mutex> guard(store.lock);
        if (block == store.bytes) {
            block.reset(); // the store holds it still: nothing is freed here
            return;
        }
    }
    // Replaced meanwhile, so no change in place reaches it any more; freed
    // here, outside the lock, if this was its last reader.
    block.reset();
}

void PatternStore::Swap(std::shared_ptr<Bytes> replacement, const std::function<void()> &whileSwapping)
{
    {
        ScopedLock<Mutex> guard(lock);
        bytes.swap(replacement);
        if (whileSwapping)
            whileSwapping();
    }
    // The old block is freed here, after the store's hold of the lock, unless
    // a reader still holds it.
}

void PatternStore::Resize(std::size_t count)
{
    Swap(std::make_shared<Bytes>(count, 0));
}

void PatternStore::Replace(std::vector<std::uint8_t> replacement, const std::function<void()> &whileSwapping)
{
    Swap(std::make_shared<Bytes>(std::move(replacement)), whileSwapping);
}

std::vector<std::uint8_t> PatternStore::Copy() const
{
    const Pinned pinned(*this);
    return pinned.Get();
}

bool PatternStore::SetBit(std::int64_t row, unsigned bit, bool value)
{
    if (bit > 7 || row < 0)
        return false;
    const auto index = static_cast<std::size_t>(row);
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    for (;;) {
        std::shared_ptr<const Bytes> pinned;
        {
            ScopedLock<Mutex> guard(lock);
            if (static_cast<std::uint64_t>(row) >= bytes->size())
                return false;
            // Readers pin and let go of the block under the lock, so one that
            // no reader holds now stays unread by any but the step, which
            // takes the lock too.
            if (bytes.use_count() == 1) {
                Change(*bytes, index, mask, value);
                return true;
            }
            pinned = bytes;
        }
        // A reader on another thread holds the block: the change goes to a copy.
        auto changed = std::make_shared<Bytes>(*pinned);
        Change(*changed, index, mask, value);
        {
            ScopedLock<Mutex> guard(lock);
            if (bytes == pinned) {
                bytes.swap(changed);
                return true;
            }
        }
        // The pattern was replaced meanwhile: the change applies to the new one.
    }
}
