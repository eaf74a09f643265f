// The log window: its layout, the capacity rules of AddLine and SetMaxLines,
// Clear, and the 250 ms refresh that runs only while the window is visible.
#include "app/FormLog.h"

#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the log window by comparing its two copies of the text: the lines it holds, which AddLine
// changes at once, and the rows of the list, which follow when the timer fires on a visible
// window. Held reads the first under linesMutex, Rows and Shown read the second. AddLines and
// Lines produce the same numbered texts, so a range such as Lines(5, 3) says exactly which lines
// must have survived. A test must let the event loop run between adding lines and looking at the
// rows.
class FormLogTest : public ::testing::Test
{
protected:
    std::unique_ptr<TfrmLog> window = std::make_unique<TfrmLog>();

    int Rows() const { return window->ListView->model()->rowCount(); }
    std::string Row(int row) const
    {
        const QAbstractItemModel *model = window->ListView->model();
        return model->data(model->index(row, 0)).toString().toStdString();
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> rows;
        for (int row = 0; row < Rows(); ++row)
            rows.push_back(Row(row));
        return rows;
    }
    std::size_t Held()
    {
        // AddLine may be called from another thread, so the lines are only touched with the mutex
        // held.
        ScopedLock<Mutex> lock(window->linesMutex);
        return window->lines.size();
    }
    void AddLines(int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            window->AddLine(("line " + std::to_string(i)).c_str());
    }
    std::vector<std::string> Lines(int first, int count)
    {
        std::vector<std::string> lines;
        for (int i = first; i < first + count; ++i)
            lines.push_back("line " + std::to_string(i));
        return lines;
    }
    // Shows the window and lets the timer bring the list up to date; no
    // assertion on how long that takes.
    void ShowAndWaitForRows(int rows)
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The wait ends as soon as the count matches, so a list that already has that many rows
        // passes with its old texts. Tests that go on to compare texts therefore move to a
        // different count first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Rows() == rows; }, 5000)) << "rows shown: " << Rows();
    }
};

TEST_F(FormLogTest, IsLaidOutAsDescribed)
{
    EXPECT_EQ(window->objectName(), "frmLog");
    EXPECT_EQ(window->windowTitle(), "Log");
    EXPECT_EQ(window->size(), QSize(742, 323));
    EXPECT_EQ(window->minimumWidth(), 600);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->font().family(), "Tahoma");
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_TRUE(window->ListView->font().fixedPitch());
    EXPECT_EQ(window->ListView->font().pixelSize(), 11);
    EXPECT_EQ(window->ListView->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(window->ListView->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(window->pnlBottom->height(), 36);
    EXPECT_EQ(window->btnClear->text(), "Clear");
    EXPECT_EQ(window->btnClear->geometry(), QRect(8, 8, 75, 25));
    EXPECT_EQ(window->tmrUpdate->interval(), 250);
    // The timer runs from creation, even though the window starts hidden.
    EXPECT_TRUE(window->tmrUpdate->isActive());
    EXPECT_EQ(window->maxLines.load(), 1024);
    EXPECT_FALSE(window->linesChanged.load());
}

TEST_F(FormLogTest, SetMaxLinesTakesTheCountOr1024WhenNegative)
{
    // Zero is a real capacity and not a request for the default; only negative counts turn into
    // 1024, and there is no upper limit below INT32_MAX.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {1, 1}, {1000, 1000}, {-1, 1024}, {INT32_MIN, 1024}, {INT32_MAX, INT32_MAX}};
    for (const auto &[count, expected] : cases) {
        window->SetMaxLines(count);
        EXPECT_EQ(window->maxLines.load(), expected) << count;
    }
}

TEST_F(FormLogTest, CapacityZeroKeepsNothing)
{
    window->SetMaxLines(0);
    AddLines(0, 3);
    EXPECT_EQ(Held(), 0u);
    window->show();
    // The row count is 0 before and after the refresh, so it cannot show that one took place; the
    // flag is waited for instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->linesChanged.load(); }, 5000)) << "no refresh came";
    EXPECT_EQ(Rows(), 0);
}

TEST_F(FormLogTest, KeepsTheLastLinesOldestFirst)
{
    for (int capacity : {1, 3, 10}) {
        window->btnClearClick(window->btnClear);
        window->SetMaxLines(capacity);
        AddLines(0, capacity + 5);
        ShowAndWaitForRows(capacity);
        EXPECT_EQ(Shown(), Lines(5, capacity)) << "capacity " << capacity;
    }
}

TEST_F(FormLogTest, LoweringTheCapacityDropsNothingAtOnce)
{
    window->SetMaxLines(10);
    AddLines(0, 10);
    // SetMaxLines only stores the new limit; dropping old lines is left to later calls of AddLine.
    window->SetMaxLines(4);
    EXPECT_EQ(Held(), 10u);

    // From now on one line in, one line out: the count stays at 10.
    AddLines(10, 3);
    ShowAndWaitForRows(10);
    EXPECT_EQ(Shown(), Lines(3, 10));

    // Raising it lets the count grow again, up to the new capacity.
    window->SetMaxLines(12);
    AddLines(13, 5);
    EXPECT_EQ(Held(), 12u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows() == 12; }, 5000));
    EXPECT_EQ(Shown(), Lines(6, 12));
}

TEST_F(FormLogTest, ClearEmptiesAtOnceAndLinesStartAgainAtRowZero)
{
    AddLines(0, 5);
    ShowAndWaitForRows(5);

    QTest::mouseClick(window->btnClear, Qt::LeftButton);
    EXPECT_EQ(Rows(), 0) << "Clear does not wait for the timer";
    EXPECT_EQ(Held(), 0u);

    // Numbering goes on at 5, so a line left over from before Clear would be recognised.
    AddLines(5, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows() == 2; }, 5000));
    EXPECT_EQ(Shown(), Lines(5, 2));
}

TEST_F(FormLogTest, LinesAddedWhileHiddenAppearAfterShowing)
{
    AddLines(0, 3);
    // Hidden: the timer leaves the list alone, however many ticks pass.
    QSignalSpy ticks(window->tmrUpdate, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, 5000));
    EXPECT_EQ(Rows(), 0);
    // The flag stays set while hidden, which is how a tick after showing knows there is something
    // to fetch.
    EXPECT_TRUE(window->linesChanged.load());

    ShowAndWaitForRows(3);
    EXPECT_EQ(Shown(), Lines(0, 3));
    EXPECT_FALSE(window->linesChanged.load());

    // Hidden again: lines keep arriving and being trimmed.
    window->close();
    window->SetMaxLines(4);
    AddLines(3, 5);
    EXPECT_EQ(Held(), 4u);
    ShowAndWaitForRows(4);
    EXPECT_EQ(Shown(), Lines(4, 4));
}

TEST_F(FormLogTest, ClosingOnlyHidesAndKeepsTheLines)
{
    AddLines(0, 2);
    ShowAndWaitForRows(2);
    // The pointer turns null if closing deletes the window; checking it first keeps the later
    // lines from using a dead object.
    QPointer<TfrmLog> guard(window.get());
    EXPECT_TRUE(window->close());
    QCoreApplication::processEvents();
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Held(), 2u);
    ShowAndWaitForRows(2);
}

TEST_F(FormLogTest, ShowsEachLineAsHandedOver)
{
    const char *line = "2024-06-11 09:05:03.007  Application started";
    window->AddLine(line);
    // A null text counts as a line of its own and shows as an empty row.
    window->AddLine(nullptr);
    ShowAndWaitForRows(2);
    EXPECT_EQ(Row(0), line);
    EXPECT_EQ(Row(1), "");
}

} // namespace
