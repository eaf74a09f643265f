// A port whose reader never reads: the player's write waits up to its 6 s
// time-out. Meanwhile the window must stay live: ticking a box, "Apply",
// Close, Open, Stop and Start each return long before that time-out, the
// window's own timers keep firing, and a write cut short by the user shows no
// "Write error" box. The safe byte of Stop and Close waits on its own thread.
#include "support/FifoSink.h"
#include "support/PatternEditorFixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Half the write's time-out: an operation that waited for the write takes longer.
constexpr qint64 returnsWithinMs = 3000;

using StalledPort = PatternEditorFixture;

TEST_F(StalledPort, WindowStaysLiveWhileAWriteWaitsOnTheStalledPort)
{
    FifoSink sink; // holds the read end open and never reads
    ASSERT_TRUE(sink.Fill());
    PortMapping lpt1(1, sink.Path());

    // The event-loop probe: it fires only while the GUI thread is free.
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(10);

    const auto click = [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); };
    const struct
    {
        const char *what;
        std::function<void()> run;
    } operations[] = {
        {"apply the row count", [] { Apply("20"); }},
        {"tick a box",
         [] {
             Press(BoxCentre(1, 1));
             Repaint();
         }},
        {"open again", [&] { click(frmMain->btnOpen); }},
        {"close", [&] { click(frmMain->btnClose); }},
        {"stop", [&] { click(frmMain->btnStop); }},
        {"start", [&] { click(frmMain->btnStart); }},
    };

    frmMain->edStepPeriod->setText("1");
    for (const auto &operation : operations) {
        if (frmMain->portHandle() == INVALID_HANDLE_VALUE)
            click(frmMain->btnOpen);
        ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE) << operation.what;
        if (timerId == 0)
            click(frmMain->btnStart);
        ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->player.WriteInFlight(); }, 5000)) << operation.what;

        QElapsedTimer clock;
        clock.start();
        operation.run();
        EXPECT_LT(clock.elapsed(), returnsWithinMs) << operation.what << " waited for the stalled write";

        const int before = ticks;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= before + 3; }, 2000)) << operation.what;
    }

    // The tick reached the pattern while the write was stalled.
    EXPECT_EQ(Pattern()[0], 0x80);
    // Every write cut short ended quietly; the one stalled now is still under way.
    EXPECT_TRUE(recorder.boxes.empty());
}

// Stop's and Close's safe byte waits out its bound on the stalled port off the
// window's thread: the click returns before its outcome, the port reads as
// closed at once, and the failure comes afterwards as the one box.
TEST_F(StalledPort, SafeByteOnAStalledPortDoesNotHoldTheClick)
{
    frmMain->settings.safeState = SafeState::AllLow;
    for (QPushButton *button : {frmMain->btnStop, frmMain->btnClose}) {
        const std::string what = button->text().toStdString();
        FifoSink sink;
        ASSERT_TRUE(sink.Fill());
        PortMapping lpt1(1, sink.Path());
        recorder.boxes.clear();
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE) << what;

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(recorder.boxes.empty()) << what << " waited for the safe byte";
        if (button == frmMain->btnClose) {
            EXPECT_EQ(frmMain->rig.Port(), PortState::Closed);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, 5000)) << what;
        EXPECT_EQ(recorder.boxes.front().caption, "Write error") << what;
        if (button == frmMain->btnStop) {
            QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.boxes.size() == 2; }, 5000));
        }
        EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE) << what;
    }
}

} // namespace
