// The player through a serial line, as a person with a USB trigger box runs
// it: LPT1 mapped to a pseudo-terminal that another program left cooked. Every
// byte value arrives exact and in order at the rate asked for; a line that
// refuses its settings leaves no port open; and a far side that goes away
// while playing ends the run with one report of the system's error.
#include "platform/errors/LastError.h"
#include "port/PortChannel.h"
#include "support/FifoSink.h"
#include "support/PatternBytes.h"
#include "support/PlayerRig.h"
#include "support/PtySink.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <termios.h>
#include <vector>

namespace {

constexpr int longWaitMs = 10000;

std::vector<std::uint8_t> EveryByteValue()
{
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(SerialPlayer, EveryByteValueArrivesExactAndInOrderAtTheRateAskedFor)
{
    const struct
    {
        const char *what;
        SerialSettings serial;
        speed_t speed;
    } cases[] = {
        {"default settings", {}, B115200},
        {"9600 baud, DTR and RTS low", {9600, false}, B9600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        pty.LeaveCooked();
        PortMapping mapping(1, pty.Path());
        Subsystems s;
        const auto bytes = EveryByteValue();
        FillPattern(s.store, bytes);
        const PortChannel::OpenResult opened = s.channel.Open("LPT1", c.serial);
        ASSERT_EQ(opened.stage, PortChannel::OpenStage::Opened) << opened.error;
        EXPECT_TRUE(opened.serial);
        const termios seen = pty.Settings();
        EXPECT_EQ(cfgetospeed(&seen), c.speed);
        EXPECT_FALSE(seen.c_oflag & OPOST);
        EXPECT_FALSE(seen.c_iflag & (ICRNL | IXON | IXOFF));

        ASSERT_TRUE(s.player.Start(1));
        std::vector<unsigned char> got = pty.WaitFor(bytes.size(), longWaitMs);
        s.player.Stop();
        ASSERT_GE(got.size(), bytes.size());
        got.resize(bytes.size());
        EXPECT_EQ(got, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        EXPECT_EQ(s.reports, 0);
    }
}

TEST(SerialPlayer, OnlyATerminalIsASerialLine)
{
    Subsystems s;
    FifoSink fifo;
    const PortChannel::OpenResult opened = s.channel.Open(fifo.Path(), SerialSettings{12345, true});
    EXPECT_EQ(opened.stage, PortChannel::OpenStage::Opened);
    EXPECT_FALSE(opened.serial);
}

TEST(SerialPlayer, ALineThatRefusesItsSettingsIsClosedAgain)
{
    PtySink pty;
    Subsystems s;
    const PortChannel::OpenResult opened = s.channel.Open(pty.Path(), SerialSettings{12345, true});
    EXPECT_EQ(opened.stage, PortChannel::OpenStage::CommStateFailed);
    EXPECT_EQ(opened.error, static_cast<DWORD>(EINVAL));
    EXPECT_FALSE(s.channel.IsOpen());
    // Nothing of the failed open holds the line.
    EXPECT_EQ(s.channel.Open(pty.Path()).stage, PortChannel::OpenStage::Opened);
}

TEST(SerialPlayer, AFarSideThatGoesAwayWhilePlayingEndsTheRunWithOneReport)
{
    PtySink pty;
    Subsystems s;
    FillPattern(s.store, {0x0A, 0x0D, 0x11, 0x13, 0xFF});
    ASSERT_EQ(s.channel.Open(pty.Path()).stage, PortChannel::OpenStage::Opened);
    ASSERT_TRUE(s.player.Start(1));
    ASSERT_GE(pty.WaitFor(10, longWaitMs).size(), 10u);
    pty.Hang();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.reports >= 1; }, longWaitMs));
    EXPECT_EQ(s.lastError, static_cast<DWORD>(EIO));
    EXPECT_EQ(s.player.TimerId(), 0u) << "the failing step ended its run";
    s.player.Stop();
    EXPECT_EQ(s.reports, 1);
    s.channel.Close();
}

} // namespace
