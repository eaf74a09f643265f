// The event log in the log file: with "Log port and player events" on, each
// port and player event writes one line; with it off (the default) the file
// holds "Application started" alone. And a log file that cannot be written is
// reported once per start, while the log goes on in the window.
#include "app/FormLog.h"
#include "app/FormMain.h"
#include "log/Log.h"
#include "platform/files/ModulePath.h"
#include "platform/timer/MmTimer.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/ScratchFolder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int longWaitMs = 5000;

class EventLog : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(logPath, ignored);
    }

    // The messages of the log file's lines, without their time stamps.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        std::istringstream lines(ReadFileBytes(logPath));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > CLog::MessageOffset)
                messages.push_back(line.substr(CLog::MessageOffset));
        }
        return messages;
    }

    // A start with the log file on, and the events as the INI file says.
    void Start(const std::string &ini)
    {
        windows.reset();
        WriteFileBytes(ModuleFileNameWithExtension(".ini"), ini);
        windows = std::make_unique<ApplicationWindows>();
        ShowMain();
    }

    void Play()
    {
        frmMain->tmrStartup->stop();
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        frmMain->edStepPeriod->setText("7");
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        sink.WaitFor(10, longWaitMs);
        // The Start line waits for the timer thread's priority.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                const auto figures = frmMain->player.Timing();
                return figures && figures->policy.load() != TimerPolicy::Pending;
            },
            longWaitMs));
        QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
        QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
        frmMain->cbLpt->setCurrentIndex(1); // LPT2: a path that does not exist
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        frmMain->cbLpt->setCurrentIndex(0);
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        sink.CloseReader(); // the next write fails with EPIPE
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.boxes.size() == 2; }, longWaitMs));
    }

    const std::string logPath = ModuleFileNameWithExtension(".log");
    FifoSink sink;
    PortMapping lpt1{1, sink.Path()};
    ScratchFolder nowhere;
    PortMapping lpt2{2, nowhere.Path("missing/port")};
};

TEST_F(EventLog, EachEventWritesOneLine)
{
    Start("[Logging]\r\nLogToFile=1\r\nLogEvents=1\r\n");
    EXPECT_TRUE(frmMain->settings.logEvents);
    Play();
    const std::string fifo = sink.Path();
    const std::vector<std::string> expected = {
        "LPT1 opened \\(" + fifo + "\\)",
        "Start: 20 rows, 7 ms, timer thread at (real-time \\(SCHED_(FIFO|RR) \\d+\\)|normal priority)",
        "Stop: \\d+ steps, \\d+ deadlines skipped, worst lateness \\d+\\.\\d{3} ms",
        "Port closed",
        "LPT2 refused \\(.*/missing/port\\): No such file or directory",
        "LPT1 opened \\(" + fifo + "\\)",
        "Start: 20 rows, 7 ms, timer thread at .*",
        "Write error: Broken pipe \\(after 1 steps\\)",
    };
    const auto messages = Messages();
    ASSERT_GE(messages.size(), expected.size() + 1) << ReadFileBytes(logPath);
    EXPECT_EQ(messages[0], "Application started");
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(std::regex_match(messages[i + 1], std::regex(expected[i])))
            << "line " << i + 1 << ": " << messages[i + 1] << "\nwanted: " << expected[i];
    EXPECT_EQ(messages.size(), expected.size() + 1) << ReadFileBytes(logPath);
}

TEST_F(EventLog, OffByDefaultTheFileHoldsOnlyTheStart)
{
    Start("[Logging]\r\nLogToFile=1\r\n");
    EXPECT_FALSE(frmMain->settings.logEvents);
    Play();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Application started"});
}

// A folder where the log file should be: no file can be made there, even by root.
TEST_F(EventLog, AnUnwritableLogFileIsReportedOncePerStart)
{
    std::filesystem::create_directory(logPath);
    Start("[Logging]\r\nLogToFile=1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, longWaitMs));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Log to file");
    EXPECT_NE(recorder.boxes[0].text.find(logPath), std::string::npos) << recorder.boxes[0].text;
    EXPECT_NE(recorder.boxes[0].text.find("Is a directory"), std::string::npos) << recorder.boxes[0].text;
    EXPECT_EQ(recorder.boxes[0].type & 0xF0, MB_ICONEXCLAMATION);
    EXPECT_TRUE(frmMain->settings.logToFile);

    // The log goes on in the window; settings applied again add no second box.
    CSingleton<CLog>::Instance()->Write("still logging");
    {
        ScopedLock<Mutex> lock(frmLog->linesMutex);
        ASSERT_FALSE(frmLog->lines.empty());
        EXPECT_NE(frmLog->lines.back().find("still logging"), std::string::npos);
    }
    frmMain->SetLogFileFromSettings();
    QCoreApplication::sendPostedEvents(); // a second report would be queued by now
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

// As an ordinary user, whose settings and log live in the user's own folders
// because the executable's folder is not theirs: the state folder made
// unwritable (chmod 500). tests/CMakeLists.txt runs this case as nobody.
TEST_F(EventLog, AnUnwritableStateFolderIsReportedToAnOrdinaryUser)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes in any folder; the entry EventLog_as_user runs this as nobody";
    ScratchFolder home;
    const std::string state = home.Path("state");
    const std::string config = home.Path("config");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(state + "/quenlow");
    std::filesystem::create_directories(config + "/quenlow");
    ::chmod((state + "/quenlow").c_str(), 0500);
    const std::string program = std::filesystem::path(ModuleFileName()).filename();
    windows.reset();
    WriteFileBytes(config + "/quenlow/" + program + ".ini", "[Logging]\r\nLogToFile=1\r\n");
    windows = std::make_unique<ApplicationWindows>();
    ShowMain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, longWaitMs));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.boxes[0].text.find(state + "/quenlow/" + program + ".log"), std::string::npos)
        << recorder.boxes[0].text;
    EXPECT_NE(recorder.boxes[0].text.find("Permission denied"), std::string::npos) << recorder.boxes[0].text;
    windows.reset();
    ::chmod((state + "/quenlow").c_str(), 0700);
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
