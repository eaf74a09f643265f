// The running player reads the pattern while the GUI thread replaces it and
// paints bits into it: every step must find a whole pattern, old or new, and
// put only bytes the user drew on the wire.
#include "support/FifoSink.h"
#include "support/PatternEditorFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>

namespace {

using PatternStoreStress = PatternEditorFixture;

TEST_F(PatternStoreStress, PlayerSeesAWholePatternWhileApplyReplacesIt)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    frmMain->edStepPeriod->setText("1");
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    ASSERT_NE(timerId.load(), 0u);

    std::set<int> positions;
    const char *counts[] = {"1", "300", "7", "4000", "2", "20"};
    for (int round = 0; round < 5; ++round)
        for (const char *count : counts) {
            Apply(count);
            // Bit 7 and bit 0 of the first row; every other byte stays zero.
            Press(BoxCentre(1, 1));
            Press(BoxCentre(8, 1));
            Repaint();
            positions.insert(currentPosition.load());
            sink.Drain();
        }
    const std::size_t steps = sink.WaitFor(0, 0).size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.WaitFor(0, 0).size() > steps + 20; }, 10000));
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);

    const auto bytes = sink.WaitFor(0, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_TRUE(bytes[i] == 0x00 || bytes[i] == 0x80 || bytes[i] == 0x01 || bytes[i] == 0x81)
            << "byte " << i << " is " << int(bytes[i]);
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x81), bytes.end());
    for (int position : positions)
        EXPECT_LT(position, 4000);
    EXPECT_EQ(Pattern().size(), 20u);
    EXPECT_TRUE(recorder.boxes.empty());
}

} // namespace
