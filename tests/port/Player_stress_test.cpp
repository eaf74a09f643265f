// The player stepping every millisecond while another thread replaces the
// pattern, flips bits and moves the port between FIFOs, with the program's
// locking discipline (pattern and port handle change only under patternMutex),
// and the GUI thread restarts and stops the player. Each FIFO stands for a
// different port and gets its own tag in the top bits of every byte, so a byte
// written through a closed or reused descriptor would land in the wrong FIFO
// with the wrong tag.
#include "platform/port/PortFile.h"
#include "port/Player.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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

using PlayerStress = MainWindowFixture;

// The other thread: one random change at a time, each under patternMutex.
class Mutator
{
public:
    explicit Mutator(const std::array<std::string, sinkCount> &paths) : paths(paths) {}

    void Run(const std::atomic<bool> &stop)
    {
        std::mt19937 random(20240611);
        while (!stop) {
            {
                ScopedLock<Mutex> lock(patternMutex);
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
        ScopedLock<Mutex> lock(patternMutex);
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
        frmMain->pattern = std::move(bytes);
    }

    void FlipBit(std::mt19937 &random)
    {
        auto &bytes = frmMain->pattern;
        if (!bytes.empty())
            bytes[random() % bytes.size()] ^= std::uint8_t(1u << (random() % tagShift));
    }

    void Open(int sink)
    {
        Close();
        const HANDLE handle = CreateFileA(paths[std::size_t(sink)].c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                          INVALID_HANDLE_VALUE);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        const COMMTIMEOUTS timeouts{MAXDWORD, 3000, 3000, 3000, 3000};
        SetCommTimeouts(handle, &timeouts);
        frmMain->portHandle = handle;
        openSink = sink;
        ++opens;
        for (auto &byte : frmMain->pattern)
            byte = Tagged(sink, byte);
    }

    void Close()
    {
        if (frmMain->portHandle != INVALID_HANDLE_VALUE)
            CloseHandle(frmMain->portHandle);
        frmMain->portHandle = INVALID_HANDLE_VALUE;
        openSink = -1;
    }

    const std::array<std::string, sinkCount> &paths;
    int openSink = -1;
};

TEST_F(PlayerStress, EveryByteReachesThePortThatWasOpenWhenItWasWritten)
{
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

    frmMain->edStepPeriod->setText("1");
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    ASSERT_NE(timerId, 0u);

    Mutator mutator(paths);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread other([&] {
        mutator.Run(stop);
        finished = true;
    });

    // The GUI thread keeps its own pace: draining, showing the position, and
    // now and then a restart or a stop while the other thread holds the lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        QTest::qWait(5);
        drain();
        if (round % 40 == 20)
            QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
        if (round % 40 == 25)
            QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    }
    stop = true;
    if (!QTest::qWaitFor([&] { return finished.load(); }, 20000)) {
        std::fprintf(stderr, "the mutating thread never finished: deadlock\n");
        std::_Exit(1);
    }
    other.join();
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    QTest::qWait(20);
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
    EXPECT_TRUE(recorder.boxes.empty());
}

} // namespace
