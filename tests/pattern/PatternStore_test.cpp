// The pattern store on its own: bits set and cleared, rows and bits outside the
// pattern refused without a change, a resize that zeroes, and the reads that
// hand out copies and never a reference, and hold no lock while they read.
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

// A whole-pattern reader holds no lock while it reads: the step, which takes
// the lock for its one byte, never waits behind a copy, a save or an undo. A
// bit changed meanwhile goes to a new block, so the reader's stays as it was.
TEST(PatternStore, WholePatternReadsHoldNoLockAndSeeTheirOwnPattern)
{
    Mutex lock;
    PatternStore store(lock);
    store.Resize(5);
    store.SetBit(4, 2, true);
    const auto last = store.Read([&](const std::vector<std::uint8_t> &bytes) {
        auto step = std::async(std::launch::async, [&store] {
            ScopedLock<Mutex> guard(store.Lock());
            return store.HeldByte(4);
        });
        EXPECT_EQ(step.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the step waits for a reader";
        EXPECT_EQ(step.get(), 0x04);
        auto change = std::async(std::launch::async, [&store] { return store.SetBit(4, 2, false); });
        EXPECT_EQ(change.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a change waits";
        EXPECT_TRUE(change.get());
        return bytes.back();
    });
    EXPECT_EQ(last, 0x04) << "the reader saw a change made during its read";
    EXPECT_EQ(store.Copy().back(), 0x00);
    ScopedLock<Mutex> guard(store.Lock());
    EXPECT_EQ(store.HeldSize(), 5u);
    EXPECT_EQ(store.HeldByte(4), 0x00);
}

// With no reader left the bits change in place again, and a replacement made
// during a read leaves that read's pattern whole.
TEST(PatternStore, ReplaceDuringAReadLeavesTheReadsPatternWhole)
{
    Mutex lock;
    PatternStore store(lock);
    store.Replace({1, 2, 3});
    const auto seen = store.Read([&](const std::vector<std::uint8_t> &bytes) {
        std::async(std::launch::async, [&store] {
            store.Replace({9, 9});
            store.SetBit(1, 7, true);
        }).get();
        return bytes;
    });
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(store.Copy(), (std::vector<std::uint8_t>{9, 0x89}));
    EXPECT_TRUE(store.SetBit(0, 0, false));
    EXPECT_EQ(store.Copy(), (std::vector<std::uint8_t>{8, 0x89}));
}

} // namespace
