// The production player stepping every millisecond while another thread
// replaces the pattern, flips bits and moves the port between FIFOs through the
// pattern store and the port channel, and this thread restarts and stops the
// player. Each FIFO stands for a different port and gets its own tag in the top
// bits of every byte, so a byte written through a closed or reused descriptor
// would land in the wrong FIFO with the wrong tag. No window: the subsystems
// run on their own, as in the real-driver payload.
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "port/Player.h"
#include "port/PortChannel.h"
#include "support/FifoSink.h"
#include "support/PatternBytes.h"

#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr int sinkCount = 4;
constexpr std::uint8_t tagShift = 6;
constexpr std::uint8_t freeBits = (1u << tagShift) - 1;

std::uint8_t Tagged(int sink, std::uint8_t bits)
{
    return std::uint8_t((sink << tagShift) | (bits & freeBits));
}

int TagOf(unsigned char byte)
{
    return byte >> tagShift;
}

// The other thread: one random change at a time through the store and the
// channel. A change and the retagging it needs happen in one hold of the lock
// (it is recursive), so the step sees the bytes meant for the port it reads.
class Mutator
{
public:
    Mutator(const std::array<std::string, sinkCount> &paths, Mutex &lock, PatternStore &store, PortChannel &channel)
        : paths(paths), lock(lock), store(store), channel(channel)
    {}

    void Run(const std::atomic<bool> &stop)
    {
        std::mt19937 random(20240611);
        while (!stop) {
            {
                ScopedLock<Mutex> guard(lock);
                switch (random() % 8) {
                case 0:
                case 1:
                    ReplacePattern(random);
                    break;
                case 2:
                case 3:
                case 4:
                    FlipBit(random);
                    break;
                case 5:
                case 6:
                    Open(int(random() % sinkCount));
                    break;
                default:
                    Close();
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
        }
        Close();
    }

    int opens = 0;

private:
    void ReplacePattern(std::mt19937 &random)
    {
        // Now and then empty, which the step must survive without reading it.
        std::vector<std::uint8_t> bytes(random() % 41);
        for (auto &byte : bytes)
            byte = Tagged(openSink < 0 ? 0 : openSink, std::uint8_t(random()));
        FillPattern(store, bytes);
    }

    void FlipBit(std::mt19937 &random)
    {
        const std::vector<std::uint8_t> bytes = store.Copy();
        if (bytes.empty())
            return;
        const std::size_t row = random() % bytes.size();
        const unsigned bit = random() % tagShift;
        store.SetBit(std::int64_t(row), bit, !(bytes[row] & (1u << bit)));
    }

    void Open(int sink)
    {
        openSink = -1;
        if (channel.Open(paths[std::size_t(sink)]).stage != PortChannel::OpenStage::Opened)
            return;
        openSink = sink;
        ++opens;
        std::vector<std::uint8_t> bytes = store.Copy();
        for (auto &byte : bytes)
            byte = Tagged(sink, byte);
        FillPattern(store, bytes);
    }

    void Close()
    {
        channel.Close();
        openSink = -1;
    }

    const std::array<std::string, sinkCount> &paths;
    Mutex &lock;
    PatternStore &store;
    PortChannel &channel;
    int openSink = -1;
};

TEST(PlayerStress, EveryByteReachesThePortThatWasOpenWhenItWasWritten)
{
    Mutex lock;
    PatternStore store(lock);
    PortChannel channel(lock);
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Player player(channel, store, timerId, position);
    std::atomic<int> reports{0};
    player.onWriteError = [&](DWORD) { ++reports; };

    std::array<std::unique_ptr<FifoSink>, sinkCount> sinks;
    std::array<std::string, sinkCount> paths;
    for (int s = 0; s < sinkCount; ++s) {
        sinks[std::size_t(s)] = std::make_unique<FifoSink>();
        paths[std::size_t(s)] = sinks[std::size_t(s)]->Path();
    }
    std::array<std::vector<unsigned char>, sinkCount> received;
    const auto drain = [&] {
        for (int s = 0; s < sinkCount; ++s)
            for (unsigned char byte : sinks[std::size_t(s)]->Drain())
                received[std::size_t(s)].push_back(byte);
    };

    player.StartUp();
    ASSERT_TRUE(player.Start(1));

    Mutator mutator(paths, lock, store, channel);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread other([&] {
        mutator.Run(stop);
        finished = true;
    });

    // This thread keeps its own pace: draining, and now and then a restart or
    // a stop while the other thread holds the lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        QTest::qWait(5);
        drain();
        if (round % 40 == 20)
            player.Stop();
        if (round % 40 == 25)
            player.Start(1);
    }
    stop = true;
    if (!QTest::qWaitFor([&] { return finished.load(); }, 20000)) {
        std::fprintf(stderr, "the mutating thread never finished: deadlock\n");
        std::_Exit(1);
    }
    other.join();
    player.Stop();
    drain();

    std::size_t total = 0;
    int sinksReached = 0;
    for (int s = 0; s < sinkCount; ++s) {
        const auto &bytes = received[std::size_t(s)];
        total += bytes.size();
        sinksReached += bytes.empty() ? 0 : 1;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(TagOf(bytes[i]), s) << "byte " << i << " of port " << s << " was meant for another port";
    }
    EXPECT_GT(mutator.opens, 10);
    EXPECT_GT(total, 100u);
    EXPECT_GE(sinksReached, 2);
    EXPECT_EQ(reports, 0);
    player.ShutDown();
}

} // namespace
