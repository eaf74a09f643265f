// The software chip behind the crystal-timed port's calls: what its pins show
// for a stream, a stop, a held source, a failing stream and the chips it
// refuses, as the session model's tests rely on.
#include "port/ftdi/FtdiChips.h"
#include "port/ftdi/ModelChipPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr std::int64_t tenMicroseconds = 10'000;

FtdiInterface Interface(FtdiChip chip)
{
    FtdiInterface where;
    where.chip = chip;
    where.crystalTimed = FtdiClock::CrystalTimed(chip);
    return where;
}

// Waits (up to a minute, for a loaded machine) until `done` holds.
template <typename F>
bool WaitUntil(F done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(ModelChipPort, PinsShowTheFirstByteTheStreamInOrderAndTheSafeByteLast)
{
    struct Case
    {
        std::vector<std::uint8_t> pattern;
        std::int64_t stepNs;
        std::uint8_t safe;
    };
    const Case cases[] = {
        {{0x01, 0x02, 0x04, 0x08}, tenMicroseconds, 0x00},
        {{0xff, 0x00}, 1'000'000, 0x5a},
        {{0x10, 0x20, 0x30}, 500'000, 0xff}, // longer than one byte of the divisor: repeated on the chip
    };
    for (const Case &c : cases) {
        ModelChipPort port;
        ASSERT_TRUE(port.Open(Interface(FtdiChip::FT232H), c.stepNs, std::uint8_t{0xa5}).ok);
        ASSERT_TRUE(
            port.Start([&c](std::uint64_t step, std::int64_t) { return c.pattern[step % c.pattern.size()]; }).ok);
        const auto wanted = static_cast<std::int64_t>(3 * c.pattern.size());
        ASSERT_TRUE(WaitUntil([&] { return port.Position() >= wanted; }));
        ASSERT_TRUE(port.Stop(c.safe).ok);
        EXPECT_FALSE(port.Streaming());

        const std::vector<std::uint8_t> pins = port.PinBytes();
        ASSERT_GE(pins.size(), static_cast<std::size_t>(wanted) + 2);
        EXPECT_EQ(pins.front(), 0xa5);
        EXPECT_EQ(pins.back(), c.safe);
        for (std::size_t i = 1; i + 1 < pins.size(); ++i)
            ASSERT_EQ(pins[i], c.pattern[(i - 1) % c.pattern.size()]) << "step " << i - 1;
    }
}

TEST(ModelChipPort, AHeldSourceIsOneUnderrunAndTheStreamGoesOnWhereItWas)
{
    ModelChipPort port;
    ASSERT_TRUE(port.Open(Interface(FtdiChip::FT2232H), tenMicroseconds, std::nullopt).ok);
    ASSERT_TRUE(port.Start([](std::uint64_t step, std::int64_t) { return static_cast<std::uint8_t>(step); }).ok);
    ASSERT_TRUE(WaitUntil([&] { return port.Position() >= 10; }));
    port.HoldFeeding(true);
    const std::int64_t heldAt = port.Position();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t stillAt = port.Position();
    EXPECT_LE(stillAt, heldAt + 1) << "a step or none may be under way when the hold begins";
    port.HoldFeeding(false);
    ASSERT_TRUE(WaitUntil([&] { return port.Position() >= stillAt + 10; }));
    // Halted, the pins stay at the last step played.
    ASSERT_TRUE(port.Halt().ok);
    EXPECT_FALSE(port.Streaming());
    EXPECT_EQ(port.Underruns(), 1u);
    const std::vector<std::uint8_t> pins = port.PinBytes();
    ASSERT_EQ(pins.size(), static_cast<std::size_t>(port.Position() + 1));
    for (std::size_t i = 0; i < pins.size(); ++i)
        ASSERT_EQ(pins[i], static_cast<std::uint8_t>(i)) << "no step lost or repeated across the hold";
}

TEST(ModelChipPort, AFailingStreamReportsOnceAndHoldsTheLastByte)
{
    ModelChipPort port;
    ASSERT_TRUE(port.Open(Interface(FtdiChip::FT232H), tenMicroseconds, std::nullopt).ok);
    std::atomic<int> reports{0};
    port.onStreamError = [&](const std::string &text) {
        EXPECT_EQ(text, "No such device (it may have been disconnected)");
        ++reports;
    };
    ASSERT_TRUE(port.Start([](std::uint64_t, std::int64_t) { return std::uint8_t{0x33}; }).ok);
    ASSERT_TRUE(WaitUntil([&] { return port.Position() >= 5; }));
    port.FailStream("No such device (it may have been disconnected)");
    ASSERT_TRUE(WaitUntil([&] { return !port.StreamError().empty(); }));
    const std::size_t shown = port.PinBytes().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(port.PinBytes().size(), shown) << "nothing reaches the pins after the failure";
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(port.Streaming()) << "until it is stopped";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(ModelChipPort, RefusesAsTheChipDoes)
{
    ModelChipPort port;
    for (const FtdiChip chip : {FtdiChip::FT232R, FtdiChip::FT232BM}) {
        const auto outcome = port.Open(Interface(chip), tenMicroseconds, std::nullopt);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, FtdiRefusalText(chip));
    }
    EXPECT_FALSE(port.Open(Interface(FtdiChip::FT232H), 10, std::nullopt).ok) << "shorter than one tick";
    EXPECT_FALSE(port.IsOpen());

    ASSERT_TRUE(port.Open(Interface(FtdiChip::FT232H), tenMicroseconds, std::nullopt).ok);
    ASSERT_TRUE(port.Start([](std::uint64_t, std::int64_t) { return std::uint8_t{1}; }).ok);
    EXPECT_FALSE(port.WriteByte(2).ok) << "no single byte while streaming";
    ASSERT_TRUE(port.Stop(0).ok);
    EXPECT_TRUE(port.WriteByte(2).ok);
    port.FailWrites("Input/output error");
    const auto failed = port.WriteByte(3);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "Input/output error");
}
