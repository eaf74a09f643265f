// Lines arrive from another thread while the GUI thread paints, refreshes,
// clears and changes the capacity: every painted row must be a whole line,
// and once the writer stops the list must match what the window holds.
#include "app/FormLog.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(FormLogStress, AddLineFromAnotherThreadWhileTheViewPaints)
{
    TfrmLog window;
    window.SetMaxLines(500);
    // Below 65536 pixels Qt converts the backing store on this thread alone;
    // its pooled conversion threads would only add reports from the
    // uninstrumented Qt libraries under ThreadSanitizer.
    window.resize(600, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; !stop && i < 2000000; ++i) {
            window.AddLine(("line " + std::to_string(i)).c_str());
            written = i + 1;
        }
    });

    const QAbstractItemModel *model = window.ListView->model();
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    bool allWhole = true;
    while (clock.elapsed() < 1500) {
        ++round;
        if (round % 40 == 0)
            QTest::mouseClick(window.btnClear, Qt::LeftButton);
        if (round % 25 == 0)
            window.SetMaxLines(round % 50 == 0 ? 50 : 500);
        window.ListView->verticalScrollBar()->setValue(round % 2 ? 0 : window.ListView->verticalScrollBar()->maximum());
        window.ListView->viewport()->repaint();
        for (int row = 0; row < model->rowCount(); row += 97)
            allWhole = allWhole && model->data(model->index(row, 0)).toString().startsWith("line ");
        QTest::qWait(5);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(allWhole) << "a painted row was not one of the lines";
    EXPECT_GT(written.load(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.linesChanged.load(); }, 5000));
    std::size_t held;
    std::string newest;
    {
        ScopedLock<Mutex> lock(window.linesMutex);
        held = window.lines.size();
        newest = window.lines.empty() ? "" : window.lines.back();
    }
    EXPECT_LE(held, 500u);
    ASSERT_EQ(model->rowCount(), static_cast<int>(held));
    if (held > 0) {
        EXPECT_EQ(newest, "line " + std::to_string(written.load() - 1));
        EXPECT_EQ(model->data(model->index(static_cast<int>(held) - 1, 0)).toString().toStdString(), newest);
    }
}

} // namespace
