// The FTDI port's answers that need no chip: the refusals made before any USB
// device is opened, and the calls that need an open interface.
#include "port/ftdi/FtdiBitBang.h"

#include <gtest/gtest.h>

namespace {

FtdiInterface Interface(FtdiChip chip, int number = 1)
{
    FtdiInterface where;
    where.chip = chip;
    where.interfaceNumber = number;
    where.letter = FtdiInterfaceLetter(number);
    where.crystalTimed = FtdiClock::CrystalTimed(chip);
    // No bus has device 0: an attempt to open it would fail, not reach a chip.
    where.bus = 0;
    where.address = 0;
    return where;
}

} // namespace

TEST(FtdiBitBang, AChipWithoutACrystalClockIsRefusedBeforeItIsOpened)
{
    FtdiBitBang port;
    const auto outcome = port.Open(Interface(FtdiChip::FT232R), 10'000, std::uint8_t{0});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, FtdiRefusalText(FtdiChip::FT232R));
    EXPECT_FALSE(port.IsOpen());
}

TEST(FtdiBitBang, AStepTheDivisorCannotGiveIsRefusedWithTheRange)
{
    FtdiBitBang port;
    const auto outcome = port.Open(Interface(FtdiChip::FT232H), 10, std::nullopt);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find("10 ns"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("16.667 ns"), std::string::npos) << outcome.text;
    EXPECT_FALSE(port.IsOpen());
}

TEST(FtdiBitBang, AnInterfaceTheChipLacksIsRefused)
{
    FtdiBitBang port;
    const auto outcome = port.Open(Interface(FtdiChip::FT2232H, 3), 10'000, std::nullopt);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find("no interface C"), std::string::npos) << outcome.text;
}

TEST(FtdiBitBang, ADeviceNotOnTheBusFailsToOpenWithLibftdisWords)
{
    FtdiBitBang port;
    const auto outcome = port.Open(Interface(FtdiChip::FT232H), 10'000, std::nullopt);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find("could not be opened: "), std::string::npos) << outcome.text;
    EXPECT_FALSE(port.IsOpen());
}

TEST(FtdiBitBang, NothingStreamsOrIsWrittenWithoutAnOpenInterface)
{
    FtdiBitBang port;
    EXPECT_FALSE(port.Start([](std::uint64_t, std::int64_t) { return std::uint8_t{0}; }).ok);
    EXPECT_FALSE(port.Streaming());
    EXPECT_FALSE(port.WriteByte(0x55).ok);
    EXPECT_FALSE(port.Stop(0).ok);
    EXPECT_EQ(port.Position(), -1);
    EXPECT_EQ(port.HandedBytes(), 0u);
    port.Close();
}
