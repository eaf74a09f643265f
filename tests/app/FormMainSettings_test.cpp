// The settings on the real main window (offscreen, 1920 x 1080 pinned): the
// INI file beside the executable placed and styled at creation, and the outer
// placement saved at close.
#include "app/Application.h"
#include "app/FormLog.h"
#include "app/FormMain.h"
#include "platform/files/ModulePath.h"
#include "support/MessageBoxRecorder.h"
#include "support/ScratchFolder.h"
#include "ui/window/SystemMetrics.h"

#include <QRect>
#include <QSize>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {
// Runs the real windows against an INI file and checks both directions: what the file does to the
// windows at creation, and what closing the main window writes back. A test calls Create with the
// INI text, then ShowMain, and reads the file with Saved or ReadFileBytes after close(). All tests
// share the same INI and log paths, so they clear them before and after and must not run at the
// same time. The pinned screen size keeps the placements independent of the machine.
class MainWindowSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetScreenSizeOverride(QSize(1920, 1080));
        RemoveFiles();
    }

    void TearDown() override
    {
        // The windows go before the files, so anything they write while being destroyed is removed
        // too.
        windows.reset();
        ::chmod(iniPath.c_str(), 0644);
        RemoveFiles();
        SetScreenSizeOverride(std::nullopt);
    }

    void RemoveFiles()
    {
        std::remove(iniPath.c_str());
        std::remove(logPath.c_str());
    }

    // Makes the four windows as the entry routine does, after the INI file is in place.
    void Create(const std::string &iniText = {})
    {
        // An empty text means no INI file at all, not an empty one.
        if (!iniText.empty())
            WriteFileBytes(iniPath, iniText);
        windows = std::make_unique<ApplicationWindows>();
    }

    void ShowMain()
    {
        frmMain->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain));
        // Gives the event loop a moment to deliver late geometry changes before a test measures
        // the frame.
        QTest::qWait(20);
    }

    // The saved file as the next start loads it (the values here need no clamping).
    AppSettings Saved()
    {
        // Each call reads the file afresh, so it shows the saved placement only once the main
        // window has been closed.
        AppSettings saved{};
        EXPECT_TRUE(saved.Load(iniPath));
        return saved;
    }

    const std::string iniPath = ModuleFileNameWithExtension(".ini");
    const std::string logPath = ModuleFileNameWithExtension(".log");
    MessageBoxRecorder recorder;
    std::unique_ptr<ApplicationWindows> windows;
};

TEST_F(MainWindowSettings, NoIniOpensAtDefaultsAndClosingWritesEightKeys)
{
    Create();
    // The setting keeps its default of 350 although the window is held to 280; the limit acts on
    // the window, not on the loaded value.
    EXPECT_EQ(frmMain->settings.appWidth, 350);
    ShowMain();
    EXPECT_EQ(frmMain->frameGeometry().topLeft(), QPoint(30, 30));
    EXPECT_EQ(frmMain->frameGeometry().height(), 300);
    EXPECT_EQ(frmMain->width(), 280) << "the window's own width limits win";
    EXPECT_FALSE(frmMain->isMaximized());
    EXPECT_FALSE(frmMain->windowFlags() & Qt::WindowStaysOnTopHint);
    // The 1000 comes from the settings and replaces the log window's own initial 1024.
    EXPECT_EQ(frmLog->maxLines, 1000);
    EXPECT_NE(::access(logPath.c_str(), F_OK), 0) << "no log file";

    // Frame widths differ between platforms, so the outer width is measured, and while the window
    // is still open. It is this width that gets saved, not the 350 loaded.
    const int outerWidth = frmMain->frameGeometry().width();
    EXPECT_TRUE(frmMain->close());
    EXPECT_FALSE(frmMain->isVisible());
    // Comparing the whole text also fixes the order of the keys, the blank line between sections
    // and the CRLF line ends.
    EXPECT_EQ(ReadFileBytes(iniPath), "[frmMain]\r\nAppWidth=" + std::to_string(outerWidth) +
                                          "\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
                                          "Maximized=0\r\nAlwaysOnTop=0\r\n\r\n[Logging]\r\nLogToFile=0\r\n"
                                          "MaxUiLogLines=1000\r\n");
}

TEST_F(MainWindowSettings, StoredPlacementIsTheOuterFrameAndComesBackUnchanged)
{
    Create("[frmMain]\r\nAppWidth=300\r\nAppHeight=420\r\nAppPositionX=100\r\nAppPositionY=120\r\n");
    ShowMain();
    EXPECT_EQ(frmMain->frameGeometry().topLeft(), QPoint(100, 120));
    EXPECT_EQ(frmMain->frameGeometry().height(), 420);
    // The stored width of 300 gives way to the window's limit, so the saved width is the measured
    // frame and not 300.
    EXPECT_EQ(frmMain->width(), 280);
    const int outerWidth = frmMain->frameGeometry().width();
    ASSERT_TRUE(frmMain->close());
    EXPECT_EQ(Saved().appHeight, 420) << "no growth by the frame from run to run";
    EXPECT_EQ(Saved().appPositionX, 100);
    EXPECT_EQ(Saved().appPositionY, 120);
    EXPECT_EQ(Saved().appWidth, outerWidth);
}

TEST_F(MainWindowSettings, TheShortestStoredHeightIsHonouredAndSavedUnchanged)
{
    // The controls need more height than that; they do not hold the window's.
    Create("[frmMain]\r\nAppHeight=200\r\nAppPositionX=0\r\nAppPositionY=0\r\n");
    ShowMain();
    // The width is taken from the frame itself, so only position and height are really tested.
    EXPECT_EQ(frmMain->frameGeometry(), QRect(0, 0, frmMain->frameGeometry().width(), 200));
    ASSERT_TRUE(frmMain->close());
    EXPECT_EQ(Saved().appHeight, 200);
    EXPECT_EQ(Saved().appPositionX, 0);
    EXPECT_EQ(Saved().appPositionY, 0);
}

TEST_F(MainWindowSettings, ClosingSavesWhereTheUserLeftTheWindow)
{
    Create();
    ShowMain();
    frmMain->move(200, 150);
    // move() places the frame but resize() sets the size without it, so the expected height is
    // read from the frame and not assumed to be 500.
    frmMain->resize(frmMain->width(), 500);
    QTest::qWait(20);
    const QRect outer = frmMain->frameGeometry();
    ASSERT_TRUE(frmMain->close());
    EXPECT_EQ(Saved().appPositionX, 200);
    EXPECT_EQ(Saved().appPositionY, 150);
    EXPECT_EQ(Saved().appHeight, outer.height());
    EXPECT_EQ(Saved().appWidth, outer.width());
}

TEST_F(MainWindowSettings, StayOnTopKeepsThePlacement)
{
    Create("[frmMain]\r\nAlwaysOnTop=1\r\nAppPositionX=60\r\nAppPositionY=70\r\n");
    EXPECT_TRUE(frmMain->windowFlags() & Qt::WindowStaysOnTopHint);
    ShowMain();
    EXPECT_EQ(frmMain->frameGeometry().topLeft(), QPoint(60, 70));
    // No height was stored, so the default of 300 applies.
    EXPECT_EQ(frmMain->frameGeometry().height(), 300);
}

TEST_F(MainWindowSettings, MaximizedRoundTripKeepsTheLoadedGeometry)
{
    // Out-of-range values are raised on loading: height 50 becomes 200, width 100 becomes 250 and
    // X -5 becomes 0, while Y 7 stays. Closing writes these values and not the maximized size.
    // Keys already in the file keep their order, and the missing ones follow.
    Create("[frmMain]\r\nMaximized=1\r\nAppHeight=50\r\nAppWidth=100\r\nAppPositionX=-5\r\nAppPositionY=7\r\n");
    EXPECT_TRUE(frmMain->windowState() & Qt::WindowMaximized);
    ShowMain();
    EXPECT_TRUE(frmMain->isMaximized());
    ASSERT_TRUE(frmMain->close());
    EXPECT_EQ(ReadFileBytes(iniPath), "[frmMain]\r\nMaximized=1\r\nAppHeight=200\r\nAppWidth=250\r\n"
                                      "AppPositionX=0\r\nAppPositionY=7\r\nAlwaysOnTop=0\r\n\r\n[Logging]\r\n"
                                      "LogToFile=0\r\nMaxUiLogLines=1000\r\n");
}

TEST_F(MainWindowSettings, LogToFileSetsTheLogFileBesideTheExecutable)
{
    Create("[Logging]\r\nLogToFile=1\r\nMaxUiLogLines=12\r\n");
    ShowMain();
    EXPECT_EQ(frmLog->maxLines, 12);
    // Only the end of the line is searched for, since the time before it changes from run to run.
    EXPECT_NE(ReadFileBytes(logPath).find("  Application started\r\n"), std::string::npos);
}

TEST_F(MainWindowSettings, ReadOnlyIniStillClosesAndStaysUnchanged)
{
    const std::string before = "[frmMain]\nAppPositionX=40\n";
    Create(before);
    // The mode changes only after the windows have loaded the file, so it is the save at closing
    // that meets a read-only file.
    ASSERT_EQ(::chmod(iniPath.c_str(), 0444), 0);
    ShowMain();
    // Moving the window makes the placement differ from the stored 40, so a save that got through
    // would change the file.
    frmMain->move(300, 300);
    EXPECT_TRUE(frmMain->close());
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_EQ(ReadFileBytes(iniPath), before);
    EXPECT_TRUE(recorder.boxes.empty()) << "nothing is shown";
}
} // namespace
