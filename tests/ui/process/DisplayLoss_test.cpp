// The display-loss watch comes and goes on the GUI thread while other threads
// write Qt messages: each passes on to the handler that was there before, no
// lost display is seen where there is none, and the earlier handler is back
// once the watch has gone. (Run under ThreadSanitizer, this is the check that
// the hand-over between the threads is no data race.)
#include "ui/process/DisplayLoss.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> heard{0};

void Earlier(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++heard;
}

TEST(DisplayLoss, MessagesOfOtherThreadsPassWhileTheWatchComesAndGoes)
{
    const QtMessageHandler before = qInstallMessageHandler(Earlier);
    std::atomic<bool> done{false};
    std::thread talker([&done] {
        while (!done)
            qWarning("a message from another thread");
    });
    int lost = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 300; ++round) {
        const DisplayLossWatch watch([&lost] { ++lost; });
        // A message passes while this watch lives.
        const int at = heard;
        while (heard == at && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    done = true;
    talker.join();
    qWarning("a message on the GUI thread");
    EXPECT_EQ(lost, 0) << "the offscreen platform has no display to lose";
    EXPECT_GT(heard.load(), 300);
    EXPECT_EQ(qInstallMessageHandler(before), &Earlier) << "the earlier handler is back";
}

} // namespace
