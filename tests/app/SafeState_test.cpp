// The data lines' safe state when playing stops, read back at a FIFO standing in
// for LPT1: after Stop, Close, the program's end, a stop signal and a write
// error, the last byte at the port is the chosen one, and with "leave them as
// they are" no byte follows the last one played.
#include "app/FormMain.h"
#include "log/Log.h"
#include "rig/PatternSteps.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/ScratchFolder.h"
#include "ui/process/StopRequests.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr int longWaitMs = 5000;
const std::vector<std::uint8_t> pattern = {0x5A, 0xA5, 0xFF};

enum class Path
{
    Stop,
    Close,
    ProgramEnd,
    StopSignal,
};

struct Case
{
    const char *name;
    Path path;
    SafeState state;
    int expected; // the last byte at the port; -1: the last byte played
};

class SafeStateAtThePort : public MainWindowFixture, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        currentPosition = -1;
    }

    void OpenAndPlay(FifoSink &sink, SafeState state)
    {
        frmMain->settings.safeState = state;
        frmMain->ShowPatternState(PatternState{CompressRows(pattern), {}, {}}, false);
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
        frmMain->edStepPeriod->setText("5");
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        // Past the first row, so "the first row's byte" is not just the last one played.
        ASSERT_GE(sink.WaitFor(5, longWaitMs).size(), 5u);
    }
};

TEST_P(SafeStateAtThePort, LastByteAtThePort)
{
    const Case &c = GetParam();
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    ShowMain();
    OpenAndPlay(sink, c.state);

    std::unique_ptr<StopRequests> stopRequests;
    ScratchFolder state;
    std::optional<bool> safeByteWritten;
    if (c.expected >= 0 && (c.path == Path::Stop || c.path == Path::Close)) {
        frmMain->settings.logEvents = true;
        safeByteWritten = false;
        CSingleton<CLog>::Instance()->onLine = [&](const char *line) {
            if (std::strstr(line, "Data lines set to"))
                safeByteWritten = true;
        };
    }
    switch (c.path) {
    case Path::Stop:
        QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
        break;
    case Path::Close:
        QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
        if (c.state != SafeState::Leave) {
            EXPECT_EQ(timerId.load(), 0u) << "with a safe state, Close ends playing";
        }
        break;
    case Path::ProgramEnd:
        windows.reset();
        break;
    case Path::StopSignal:
        // The edited period leaves unsaved work, which goes to a recovery file of the test's own.
        ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        stopRequests = std::make_unique<StopRequests>([] { frmMain->CloseWithoutQuestions(); },
                                                      [] { frmMain->CommitSessionData(); });
        ASSERT_TRUE(stopRequests->Active());
        ::kill(::getpid(), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([] { return !frmMain->isVisible(); }, longWaitMs));
        windows.reset(); // as the entry routine does once the event loop has returned
        ::unsetenv("XDG_STATE_HOME");
        break;
    }
    if (windows && timerId.load() != 0)
        frmMain->player.Stop(); // no step may follow the check below
    // Stop's and Close's safe byte comes from the rig's writer thread.
    if (safeByteWritten.has_value()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return *safeByteWritten; }, longWaitMs));
    }
    const auto bytes = sink.WaitFor(0, 100);
    ASSERT_FALSE(bytes.empty());
    if (c.expected >= 0) {
        EXPECT_EQ(bytes.back(), c.expected);
        // The byte before it was played: the safe byte was written once, after the run.
        ASSERT_GE(bytes.size(), 2u);
        const auto played = bytes[bytes.size() - 2];
        EXPECT_NE(std::find(pattern.begin(), pattern.end(), played), pattern.end());
    } else {
        // Every byte at the port was played, in the pattern's order.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], pattern[i % pattern.size()]) << "byte " << i;
    }
    if (windows)
        CSingleton<CLog>::Instance()->onLine = nullptr;
    EXPECT_TRUE(recorder.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(EachWayPlayingStops, SafeStateAtThePort,
                         ::testing::Values(Case{"StopAllLow", Path::Stop, SafeState::AllLow, 0x00},
                                           Case{"StopFirstRow", Path::Stop, SafeState::FirstRow, 0x5A},
                                           Case{"StopLeave", Path::Stop, SafeState::Leave, -1},
                                           Case{"CloseAllLow", Path::Close, SafeState::AllLow, 0x00},
                                           Case{"CloseFirstRow", Path::Close, SafeState::FirstRow, 0x5A},
                                           Case{"CloseLeave", Path::Close, SafeState::Leave, -1},
                                           Case{"ProgramEndAllLow", Path::ProgramEnd, SafeState::AllLow, 0x00},
                                           Case{"ProgramEndFirstRow", Path::ProgramEnd, SafeState::FirstRow, 0x5A},
                                           Case{"ProgramEndLeave", Path::ProgramEnd, SafeState::Leave, -1},
                                           Case{"StopSignalAllLow", Path::StopSignal, SafeState::AllLow, 0x00},
                                           Case{"StopSignalFirstRow", Path::StopSignal, SafeState::FirstRow, 0x5A}),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

class SafeStateAfterAWriteError : public MainWindowFixture
{};

// A write that times out on a full pipe ends the run; once the reader has
// caught up, the one attempt at the safe state reaches the port, and the
// write error is the only box.
TEST_F(SafeStateAfterAWriteError, WriteErrorSetsTheSafeStateOnceTheBoxIsDue)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    ShowMain();
    frmMain->settings.safeState = SafeState::AllLow;
    frmMain->tmrStartup->stop(); // its opening of LPT1 would be a Close, with a safe byte of its own
    frmMain->ShowPatternState(PatternState{CompressRows({0x11, 0x22}), {}, {}}, false);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);

    // Fill the pipe from a second writer, so the player's first write waits out its time-out.
    const int filler = ::open(sink.Path().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(filler, block.data(), block.size())) > 0;)
        filled += std::size_t(n);
    ::close(filler);

    frmMain->edStepPeriod->setText("5");
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    // The step's write times out (3 s + 3 s per byte); without events processed
    // here, the report waits in the queue until the reader has caught up.
    for (int waited = 0; timerId.load() != 0 && waited < 15000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(timerId.load(), 0u);
    ASSERT_EQ(sink.Drain().size(), filled);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, longWaitMs));
    const auto bytes = sink.WaitFor(filled + 1, longWaitMs);
    ASSERT_EQ(bytes.size(), filled + 1);
    EXPECT_EQ(bytes.back(), 0x00);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Write error");
}

// A safe state that cannot be written after a write error adds no second box.
TEST_F(SafeStateAfterAWriteError, WriteErrorWhoseSafeStateFailsShowsOneBox)
{
    auto sink = std::make_unique<FifoSink>();
    PortMapping lpt1(1, sink->Path());
    ShowMain();
    frmMain->settings.safeState = SafeState::FirstRow;
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    sink->CloseReader(); // every write now fails with EPIPE
    frmMain->edStepPeriod->setText("5");
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, longWaitMs));
    // The failed step ended the run before it reported: no step is left to fail again.
    EXPECT_EQ(timerId.load(), 0u);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

} // namespace
