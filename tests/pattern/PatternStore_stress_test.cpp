// The player's view of the pattern while the GUI thread replaces it and paints
// bits into it: under the lock the sequence is never empty and every index
// below its length may be read.
#include "support/PatternEditorFixture.h"

#include <QApplication>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

using PatternStoreStress = PatternEditorFixture;

TEST_F(PatternStoreStress, ReaderSeesAWholePatternWhileApplyReplacesIt)
{
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> emptySeen{0};
    std::thread player([&] {
        std::size_t position = 0;
        unsigned sum = 0;
        while (!stop) {
            ScopedLock<Mutex> lock(patternMutex);
            const std::size_t length = frmMain->pattern.size();
            if (length == 0) {
                ++emptySeen;
                continue;
            }
            if (++position >= length)
                position = 0;
            sum += frmMain->pattern[position] + frmMain->pattern[length - 1];
            ++reads;
        }
        EXPECT_GE(sum, 0u);
    });

    const char *counts[] = {"1", "300", "7", "4000", "2", "20"};
    for (int round = 0; round < 5; ++round)
        for (const char *count : counts) {
            Apply(count);
            Press(BoxCentre(1, 1));
            Press(BoxCentre(8, 1));
            Repaint();
        }
    stop = true;
    player.join();
    EXPECT_EQ(emptySeen, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(Pattern().size(), 20u);
}

} // namespace
