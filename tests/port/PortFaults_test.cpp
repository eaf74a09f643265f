// The port failing in every way a user's port fails: each fault the program
// reports gives exactly one box with the system's reason, and the program
// stays up and responsive.
#include "platform/port/PortFile.h"
#include "port/Player.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "ui/window/StatusLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PortFaults = MainWindowFixture;

void Click(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// A path that cannot be opened for writing, also by root.
std::string UnwritablePath(const QTemporaryDir &dir)
{
    if (getuid() == 0)
        return "/sys/kernel/notes";
    const std::string path = dir.filePath("locked").toStdString();
    std::ofstream(path) << "x";
    chmod(path.c_str(), 0);
    return path;
}

TEST_F(PortFaults, FailedOpensShowOneBoxEachAndLeaveNoPort)
{
    QTemporaryDir dir;
    FifoSink held;
    FifoSink unread(false);
    const HANDLE holder = portfile::CreateFileA(held.Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct
    {
        const char *what;
        std::string path;
        int error;
    } cases[] = {
        {"device missing", dir.filePath("parport9").toStdString(), ENOENT},
        {"permission denied", UnwritablePath(dir), EACCES},
        {"busy", held.Path(), EBUSY},
        {"nobody reading", unread.Path(), ENXIO},
    };
    for (const auto &c : cases) {
        if (access(c.path.c_str(), F_OK) != 0 && c.error != ENOENT)
            continue; // no such system file here
        PortMapping lpt1(1, c.path);
        recorder.boxes.clear();
        Click(frmMain->btnOpen);
        ASSERT_EQ(recorder.boxes.size(), 1u) << c.what;
        EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port") << c.what;
        EXPECT_EQ(recorder.boxes[0].text, std::string("LPT1: ") + strerror(c.error)) << c.what;
        EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE) << c.what;
    }
    portfile::CloseHandle(holder);
}

// Plays with the port open until `fault` strikes; the run must end with one box.
class RunFault : public PortFaults
{
protected:
    void Play(const std::string &path, const char *period)
    {
        ShowMain();
        frmMain->tmrStartup->stop(); // the test opens the port itself
        PortMapping lpt1(1, path);
        Click(frmMain->btnOpen);
        ASSERT_TRUE(recorder.boxes.empty());
        frmMain->edStepPeriod->setText(period);
        Click(frmMain->btnStart);
        // The run started: its timer runs, or a short period's first step has
        // already failed and ended it (position set before the timer was killed).
        ASSERT_TRUE(timerId.load() != 0 || currentPosition.load() != -1);
    }
    void ExpectOneWriteError(int error, int timeoutMs)
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.boxes.empty(); }, timeoutMs));
        // The run has ended itself: its failing step killed its timer before
        // it reported, and no step follows that kill. Every report it made has
        // been posted; handled, no further box can come.
        ASSERT_TRUE(QTest::qWaitFor([] { return timerId.load() == 0; }, timeoutMs));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, "Write error");
        EXPECT_EQ(recorder.boxes[0].text, std::string("LPT1: ") + strerror(error));
        EXPECT_EQ(timerId.load(), 0u);
        EXPECT_NE(currentPosition.load(), -1);
    }
};

TEST_F(RunFault, ReaderVanishesMidRun)
{
    FifoSink sink;
    Play(sink.Path(), "2");
    sink.WaitFor(5, 5000);
    sink.CloseReader();
    ExpectOneWriteError(EPIPE, 5000);
}

TEST_F(RunFault, DiskFull)
{
    Play("/dev/full", "2");
    ExpectOneWriteError(ENOSPC, 5000);
}

TEST_F(RunFault, StalledReaderFailsAfterTheWriteTimeoutWhileTheWindowStaysResponsive)
{
    FifoSink sink;
    // Fill the pipe from outside so the player's first byte has nowhere to go.
    const int filler = open(sink.Path().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(4096, 0);
    while (write(filler, block.data(), block.size()) > 0) {
    }
    Play(sink.Path(), "5");
    // While the step waits for the port, the GUI thread still runs its timers.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    ExpectOneWriteError(ETIMEDOUT, 20000);
    EXPECT_GT(ticks, 10);
    close(filler);
}

TEST_F(RunFault, ReopeningTheSamePortWhilePlayingCarriesOn)
{
    FifoSink sink;
    Play(sink.Path(), "3");
    sink.WaitFor(3, 5000);
    PortMapping lpt1(1, sink.Path());
    Click(frmMain->btnOpen);
    const std::size_t before = sink.WaitFor(0, 0).size();
    EXPECT_GE(sink.WaitFor(before + 20, 5000).size(), before + 20);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(StatusLineText(frmMain->StatusBar), "LPT1 opened");
    Click(frmMain->btnStop);
}

} // namespace
