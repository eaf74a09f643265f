// The eight traces as drawn: a million steps fitted to the widget's width
// still show every edge of the line that changes and none of the line that
// does not; the keys zoom, pan and move the cursor step by step; the wheel
// zooms about the pointer and dragging pans by the distance dragged.
#include "port/RunFigures.h"
#include "port/RunRecord.h"
#include "ui/run/TraceView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

namespace {

constexpr std::int64_t ms = 1'000'000;

RunRecord Alternating(std::int64_t steps)
{
    RunRecord record;
    record.Begin(std::chrono::system_clock::now(), ms);
    for (std::int64_t n = 1; n <= steps; ++n)
        record.Append(StepEntry{n, n * ms, n * ms + 25'000, 0, static_cast<std::uint8_t>(n & 1 ? 0x01 : 0x00),
                                StepOutcome::Written});
    return record;
}

// How many of the columns right of the labels have a dark pixel in each of
// rows [top, bottom).
int DarkColumns(const QImage &image, int left, int top, int bottom)
{
    int dark = 0;
    for (int x = left; x < image.width() - 8; ++x) {
        int inColumn = 0;
        for (int y = top; y < bottom; ++y)
            if (qGray(image.pixel(x, y)) < 128)
                ++inColumn;
        if (inColumn >= bottom - top)
            ++dark;
    }
    return dark;
}

// Points at column `x` without a button held, as a hovering mouse does.
void Hover(TraceView &view, int x)
{
    const QPoint at(x, view.height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
}

// Turns the wheel by `notches` (positive away from the user) with the pointer at column `x`.
void Wheel(TraceView &view, int x, int notches)
{
    const QPoint at(x, view.height() / 2);
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
}

// A view of 100 steps of 1 ms, a few pixels each, shown and fitted.
class TraceViewMouse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.RecordChanged();
    }
    // The time one pixel spans in the view now; the tolerance of a column's time.
    std::int64_t Pixel() const { return (view.ViewTo() - view.ViewFrom()) / view.width() + 2; }

    const RunRecord record = Alternating(100);
    TraceView view{record};
};

struct WheelCase
{
    const char *name;
    double at;    // the pointer's column, as a share of the widget's width
    int zoomedIn; // notches turned first, about the middle
    int notches;
};

class TraceViewWheel : public TraceViewMouse, public ::testing::WithParamInterface<WheelCase>
{};

TEST_P(TraceViewWheel, ZoomsAboutThePointer)
{
    const WheelCase &turn = GetParam();
    if (turn.zoomedIn != 0)
        Wheel(view, view.width() / 2, turn.zoomedIn);
    const int x = static_cast<int>(turn.at * view.width());
    const std::int64_t span = view.ViewTo() - view.ViewFrom();
    const std::int64_t under = view.TimeAt(x);
    Hover(view, x);
    const std::optional<std::size_t> step = view.CursorEntry();
    ASSERT_TRUE(step);

    Wheel(view, x, turn.notches);
    const std::int64_t expected = std::max<std::int64_t>(
        1'000, static_cast<std::int64_t>(static_cast<double>(span) * std::pow(0.8, turn.notches)));
    EXPECT_NEAR(view.ViewTo() - view.ViewFrom(), expected, expected / 1000 + 2);
    EXPECT_NEAR(view.TimeAt(x), under, Pixel()) << "the time under the pointer moved";
    Hover(view, x);
    EXPECT_EQ(view.CursorEntry(), step) << "the step under the pointer changed";
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TraceViewWheel,
    ::testing::Values(WheelCase{"InNearTheLeft", 0.25, 0, 3}, WheelCase{"InAtTheMiddle", 0.5, 0, 1},
                      WheelCase{"InNearTheRight", 0.9, 0, 5}, WheelCase{"OutNearTheLeft", 0.3, 6, -2},
                      WheelCase{"OutNearTheRight", 0.8, 6, -4}, WheelCase{"InToTheShortestSpan", 0.7, 0, 60}),
    [](const ::testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

struct DragCase
{
    const char *name;
    double from; // columns as shares of the widget's width
    double to;
};

class TraceViewDrag : public TraceViewMouse, public ::testing::WithParamInterface<DragCase>
{};

TEST_P(TraceViewDrag, PansByTheDistanceDragged)
{
    const DragCase &drag = GetParam();
    Wheel(view, view.width() / 2, 4);
    const int x0 = static_cast<int>(drag.from * view.width());
    const int x1 = static_cast<int>(drag.to * view.width());
    const std::int64_t span = view.ViewTo() - view.ViewFrom();
    const std::int64_t grabbed = view.TimeAt(x0);
    const std::int64_t from = view.ViewFrom();

    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x0, 100));
    QTest::mouseMove(&view, QPoint((x0 + x1) / 2, 110));
    QTest::mouseMove(&view, QPoint(x1, 120));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(x1, 120));

    EXPECT_EQ(view.ViewTo() - view.ViewFrom(), span) << "a drag does not zoom";
    EXPECT_NEAR(view.TimeAt(x1), grabbed, Pixel()) << "the time grabbed is not under the pointer";
    EXPECT_NE(view.ViewFrom(), from);
}

INSTANTIATE_TEST_SUITE_P(Drags, TraceViewDrag,
                         ::testing::Values(DragCase{"Right", 0.3, 0.7}, DragCase{"Left", 0.8, 0.25},
                                           DragCase{"AFewPixels", 0.5, 0.52}),
                         [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

} // namespace

TEST(TraceView, AMillionStepsShowEveryEdgeOfTheLineThatChanges)
{
    const RunRecord record = Alternating(1'000'000);
    TraceView view(record);
    view.resize(900, 8 * 30 + 20);
    view.RecordChanged();
    EXPECT_EQ(view.ViewFrom(), 0);
    EXPECT_EQ(view.ViewTo(), RecordEnd(record));
    const QImage image = view.grab().toImage();
    const int rowHeight = (image.height() - 20) / 8;
    // Between a row's high and low levels: D0 (the bottom row) is an edge in
    // every column, D7 (the top row) in none.
    const int d0Top = 7 * rowHeight + rowHeight / 5 + 2;
    const int d0Bottom = 7 * rowHeight + rowHeight * 4 / 5 - 2;
    const int d7Top = rowHeight / 5 + 2;
    const int d7Bottom = rowHeight * 4 / 5 - 2;
    const int left = 120;
    EXPECT_GT(DarkColumns(image, left, d0Top, d0Bottom), image.width() - left - 40);
    EXPECT_EQ(DarkColumns(image, left, d7Top, d7Bottom), 0);
}

TEST(TraceView, KeysZoomPanAndStepTheCursor)
{
    const RunRecord record = Alternating(1000);
    TraceView view(record);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.RecordChanged();
    const std::int64_t whole = view.ViewTo() - view.ViewFrom();

    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_NEAR(view.ViewTo() - view.ViewFrom(), whole / 2, 2);
    EXPECT_FALSE(view.Following()) << "zoomed into the middle, the end is out of view";
    const std::int64_t from = view.ViewFrom();
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_NEAR(view.ViewFrom(), from + whole / 20, 2);

    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.ViewTo() - view.ViewFrom(), whole);
    QTest::keyClick(&view, Qt::Key_Period);
    EXPECT_EQ(view.CursorText(), "Step 1 at 1.025 ms: 0x01 (00000001), 0.025 ms late");
    QTest::keyClick(&view, Qt::Key_Period);
    QTest::keyClick(&view, Qt::Key_Period);
    QTest::keyClick(&view, Qt::Key_Comma);
    EXPECT_TRUE(view.CursorText().startsWith("Step 2 at 2.025 ms: 0x00")) << view.CursorText().toStdString();
    EXPECT_TRUE(view.accessibleDescription().contains("Cursor: Step 2 at"))
        << view.accessibleDescription().toStdString();
}

// A crystal-timed port's step may show before its place on the chip's clock:
// the cursor says how early rather than a negative lateness.
TEST(TraceView, TheCursorSaysEarlyForAStepBeforeItsTime)
{
    RunRecord record;
    record.Begin(std::chrono::system_clock::now(), 10'000);
    record.Append(StepEntry{1, 10'000, 10'000, 0, 0x5A, StepOutcome::Written});
    record.Append(StepEntry{2, 20'000, 17'000, 0, 0xA5, StepOutcome::Written});
    TraceView view(record);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.RecordChanged();
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Period);
    QTest::keyClick(&view, Qt::Key_Period);
    EXPECT_TRUE(view.CursorText().startsWith("Step 2 at ")) << view.CursorText().toStdString();
    EXPECT_TRUE(view.CursorText().endsWith(": 0xA5 (10100101), 0.003 ms early")) << view.CursorText().toStdString();
}
