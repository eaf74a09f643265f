/*
 * Transfers bytes to a store bit by bit: 0x05 at index 3 sets bits 0 and 2 of row 3.
 */
#include "support/PatternBytes.h"

void FillPattern(PatternStore &store, const std::vector<std::uint8_t> &bytes)
{
    ScopedLock<Mutex> guard(store.Lock());
    store.Resize(bytes.size());
    for (std::size_t row = 0; row < bytes.size(); ++row)
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((bytes[row] >> bit) & 1u)
                store.SetBit(static_cast<std::int64_t>(row), bit, true);
}
