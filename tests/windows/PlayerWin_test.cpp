// The player and the port channel on Windows, with a named pipe as the port:
// a missing port's code, and the window's own write's limit. What the player
// does on every system is in the shared port suite (PortContract_test).
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/errors/LastError.h"
#include "platform/timer/MmTimer.h"
#include "port/Player.h"
#include "port/PortChannel.h"
#include "support/PlayerRig.h"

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

TEST(PlayerWin, MissingPortIsReportedByTheSystemsCode)
{
    Subsystems s;
    const auto result = s.channel.Open("\\\\.\\pipe\\quenlow-no-such-pipe");
    EXPECT_EQ(result.stage, PortChannel::OpenStage::OpenFailed);
    EXPECT_EQ(result.error, DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_FALSE(s.channel.IsOpen());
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

} // namespace
