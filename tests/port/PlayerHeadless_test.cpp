// The player, the port channel and the pattern store on their own, without a
// window, as the real-driver payload runs them: a write failure reaches the
// callback once with the system's code, and a write waiting on a stalled port
// is cut short by Close, Open or Stop, quietly and without losing the byte's
// place in the pattern.
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/timer/MmTimer.h"
#include "port/Player.h"
#include "port/PortChannel.h"
#include "support/FifoSink.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

constexpr int longWaitMs = 5000;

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

    void SetPattern(std::vector<std::uint8_t> bytes)
    {
        ScopedLock<Mutex> guard(lock);
        store.Bytes() = std::move(bytes);
    }

    Mutex lock;
    PatternStore store{lock};
    PortChannel channel{lock};
    Player player{channel, store};
    // Written on the timer thread.
    std::atomic<int> reports{0};
    std::atomic<DWORD> lastError{0};
};

TEST(PlayerHeadless, WritesThePatternAndReportsAFailedWriteOnce)
{
    Subsystems s;
    s.SetPattern({0x11, 0x22});
    ASSERT_EQ(s.channel.Open("/dev/full").stage, PortChannel::OpenStage::Opened);
    ASSERT_TRUE(s.player.Start(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.reports == 1; }, longWaitMs));
    EXPECT_EQ(s.lastError, static_cast<DWORD>(ENOSPC));
    EXPECT_EQ(s.player.timerId, 0u); // the failing step killed its own timer
    EXPECT_EQ(s.player.currentPosition, 0);
    QTest::qWait(50); // a window for a second report, which must not come
    EXPECT_EQ(s.reports, 1);
}

TEST(PlayerHeadless, AStalledWriteIsCutShortQuietlyAndKeepsItsPlace)
{
    const struct
    {
        const char *what;
        std::function<void(Subsystems &, const std::string &)> cut;
        // Only a Close leaves the player idle with its place kept; Open stalls
        // again at the same byte, Stop starts over.
        bool keepsPlace;
    } cases[] = {
        {"Close", [](Subsystems &s, const std::string &) { s.channel.Close(); }, true},
        {"Open again", [](Subsystems &s, const std::string &path) { s.channel.Open(path); }, false},
        {"Stop", [](Subsystems &s, const std::string &) { s.player.Stop(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FifoSink sink; // never read
        {
            // Fill the FIFO so the player's first write waits.
            const int fd = open(sink.Path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const std::vector<char> block(4096, 'x');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        }
        Subsystems s;
        s.SetPattern({0xA1, 0xB2, 0xC3});
        ASSERT_EQ(s.channel.Open(sink.Path()).stage, PortChannel::OpenStage::Opened);
        ASSERT_TRUE(s.player.Start(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.player.WriteInFlight(); }, longWaitMs));

        QElapsedTimer clock;
        clock.start();
        c.cut(s, sink.Path());
        // The write's time-out is 6 s; a cut that waited for it takes at least that.
        EXPECT_LT(clock.elapsed(), 3000);
        if (c.keepsPlace) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !s.player.WriteInFlight(); }, longWaitMs));
            // The byte at 0 never went out: the position still says nothing was written.
            EXPECT_EQ(s.player.currentPosition, -1);
            EXPECT_NE(s.player.timerId, 0u) << "a Close leaves the run waiting for a port";
        }
        s.player.Stop();
        EXPECT_EQ(s.reports, 0);
    }
}

} // namespace
