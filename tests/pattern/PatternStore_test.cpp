// The pattern store on its own: bits set and cleared, rows and bits outside the
// pattern refused without a change, a resize that zeroes, and the reads that
// hand out copies and never a reference.
#include "common/Mutex.h"
#include "pattern/PatternStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

namespace {

TEST(PatternStore, BitsAreSetAndClearedOnlyInsideThePattern)
{
    Mutex lock;
    PatternStore store(lock);
    EXPECT_FALSE(store.SetBit(0, 0, true)) << "an empty pattern has no row 0";
    store.Resize(3);
    const struct
    {
        std::int64_t row;
        unsigned bit;
        bool value;
        bool accepted;
        std::vector<std::uint8_t> after;
    } cases[] = {
        {0, 7, true, true, {0x80, 0, 0}},
        {2, 0, true, true, {0x80, 0, 0x01}},
        {2, 3, true, true, {0x80, 0, 0x09}},
        {2, 0, false, true, {0x80, 0, 0x08}},
        {0, 7, true, true, {0x80, 0, 0x08}},
        {3, 0, true, false, {0x80, 0, 0x08}},
        {-1, 0, true, false, {0x80, 0, 0x08}},
        {1, 8, true, false, {0x80, 0, 0x08}},
        {INT64_MAX, 0, true, false, {0x80, 0, 0x08}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(store.SetBit(c.row, c.bit, c.value), c.accepted) << c.row << "/" << c.bit;
        EXPECT_EQ(store.Copy(), c.after) << c.row << "/" << c.bit;
    }
}

TEST(PatternStore, ResizeGivesZeroBytes)
{
    Mutex lock;
    PatternStore store(lock);
    store.Resize(2);
    store.SetBit(1, 1, true);
    store.Resize(4);
    EXPECT_EQ(store.Copy(), std::vector<std::uint8_t>(4, 0));
    store.Resize(0);
    EXPECT_TRUE(store.Copy().empty());
}

TEST(PatternStore, ReadRunsUnderTheLockAndReturnsTheResult)
{
    Mutex lock;
    PatternStore store(lock);
    store.Resize(5);
    store.SetBit(4, 2, true);
    std::future<bool> change;
    const auto last = store.Read([&](const std::vector<std::uint8_t> &bytes) {
        // A change from another thread waits until the read is over.
        change = std::async(std::launch::async, [&store] { return store.SetBit(4, 2, false); });
        EXPECT_EQ(change.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        return bytes.back();
    });
    EXPECT_EQ(last, 0x04);
    EXPECT_TRUE(change.get());
    EXPECT_EQ(store.Copy().back(), 0x00);
    // The thread holding the lock may read again: the step reads the handle and the bytes in one hold.
    ScopedLock<Mutex> guard(store.Lock());
    EXPECT_EQ(store.Read([](const auto &bytes) { return bytes.size(); }), 5u);
}

} // namespace
