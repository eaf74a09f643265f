// The player, the port channel and the pattern store on Windows, with a named
// pipe as the port: the pattern's bytes in order at the period, a stalled port
// cut short by Stop and Close without a report, and a reader that has gone
// reported once.
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/errors/LastError.h"
#include "platform/timer/MmTimer.h"
#include "port/Player.h"
#include "port/PortChannel.h"

#include "support/PipeSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Subsystems
{
    Subsystems()
    {
        player.onWriteError = [this](DWORD error) {
            lastError = error;
            ++reports;
        };
        player.StartUp();
    }
    ~Subsystems() { player.ShutDown(); }

    Mutex lock;
    PatternStore store{lock};
    PortChannel channel{lock};
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Player player{channel, store, timerId, position};
    std::atomic<int> reports{0};
    std::atomic<DWORD> lastError{0};
};

TEST(PlayerWin, PlaysThePatternInOrder)
{
    PipeSink sink;
    Subsystems s;
    s.store.Replace({0x01, 0x80, 0xFF});
    ASSERT_EQ(s.channel.Open(sink.Path()).stage, PortChannel::OpenStage::Opened);
    ASSERT_TRUE(s.player.Start(2));
    const auto bytes = sink.WaitFor(300, 10000);
    s.player.Stop();
    ASSERT_GE(bytes.size(), 300u);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], (std::vector<unsigned char>{0x01, 0x80, 0xFF})[i % 3]) << "byte " << i;
    EXPECT_EQ(s.reports, 0);
    EXPECT_EQ(s.player.CurrentPosition(), -1);
    const auto timing = s.player.Timing();
    ASSERT_TRUE(timing);
    EXPECT_GE(timing->steps.load(), 300u);
}

TEST(PlayerWin, MissingPortIsReportedByTheSystemsCode)
{
    Subsystems s;
    const auto result = s.channel.Open("\\\\.\\pipe\\quenlow-no-such-pipe");
    EXPECT_EQ(result.stage, PortChannel::OpenStage::OpenFailed);
    EXPECT_EQ(result.error, DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_FALSE(s.channel.IsOpen());
}

// A port nobody reads: Stop and Close each end the waiting write at once,
// and neither is a fault to report.
TEST(PlayerWin, StopAndCloseCutAStalledWriteShortQuietly)
{
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "Close" : "Stop");
        PipeSink sink(false, 16);
        Subsystems s;
        s.store.Replace(std::vector<std::uint8_t>(8, 0x55));
        ASSERT_EQ(s.channel.Open(sink.Path()).stage, PortChannel::OpenStage::Opened);
        ASSERT_TRUE(s.player.Start(1));
        // Stalled: one step waits on the full pipe for longer than a few periods.
        ASSERT_TRUE(WaitUntil([&] {
            if (!s.player.WriteInFlight())
                return false;
            std::this_thread::sleep_for(50ms);
            return s.player.WriteInFlight();
        }));
        const auto start = Clock::now();
        if (byClose)
            s.channel.Close();
        s.player.Stop();
        EXPECT_LT(Clock::now() - start, 2s);
        EXPECT_EQ(s.reports, 0);
        EXPECT_FALSE(s.player.WriteInFlight());
    }
}

// The window's own bytes: a stalled port holds it for the limit it gives, not
// the port's time-out, and the player's writes keep the port's own time-outs
// afterwards, which only a cancel cuts short.
TEST(PlayerWin, TheWindowsOwnWriteWaitsNoLongerThanItsLimit)
{
    PipeSink sink(false, 16);
    Subsystems s;
    s.channel.SetWriteTimeouts({MAXDWORD, 0, 0, 0, 50});
    ASSERT_EQ(s.channel.Open(sink.Path()).stage, PortChannel::OpenStage::Opened);
    DWORD error = 0;
    for (int i = 0; i < 1000 && error == 0; ++i)
        error = PortChannel::Write(s.channel.Handle(), 0xAA);
    ASSERT_EQ(error, DWORD{ERROR_TIMEOUT});
    // From now on the port's own time-outs are the program's 3 s + 3 s.
    s.channel.SetWriteTimeouts(PortChannel::ProgramTimeouts);
    const auto start = Clock::now();
    EXPECT_EQ(s.channel.WriteWithin(0x55, 200), DWORD{ERROR_TIMEOUT});
    EXPECT_LT(Clock::now() - start, 2s);
    auto write = std::async(std::launch::async, [&] { return PortChannel::Write(s.channel.Handle(), 0x55); });
    EXPECT_EQ(write.wait_for(500ms), std::future_status::timeout);
    s.channel.CancelWrite();
    ASSERT_EQ(write.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(write.get(), DWORD{ERROR_OPERATION_ABORTED});
}

TEST(PlayerWin, AReaderThatHasGoneEndsTheRunWithOneReport)
{
    PipeSink sink;
    Subsystems s;
    s.store.Replace({0x0F});
    ASSERT_EQ(s.channel.Open(sink.Path()).stage, PortChannel::OpenStage::Opened);
    ASSERT_TRUE(s.player.Start(1));
    sink.WaitFor(5, 5000);
    sink.CloseReader();
    ASSERT_TRUE(WaitUntil([&] { return s.reports == 1; }));
    EXPECT_NE(s.lastError, DWORD{ERROR_OPERATION_ABORTED});
    EXPECT_EQ(s.player.TimerId(), 0u);
    s.player.Stop();
    EXPECT_EQ(s.reports, 1);
}

} // namespace
