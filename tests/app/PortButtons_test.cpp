// The main window's port handlers: the automatic open after the first showing,
// "Open" and "Close" with the status line and the warning box.
#include "platform/port/PortFile.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "ui/window/StatusLine.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstring>

namespace {

using PortButtons = MainWindowFixture;

// Reads the window's status line afresh at each call, so it can be polled in a wait as well as
// compared right after a click.
QString Status()
{
    return StatusLineText(frmMain->StatusBar);
}

// Nothing is clicked here: the open comes from tmrStartup, which can fire only while qWaitFor runs
// the event loop. The 5000 ms limit leaves room beyond the one second expected.
TEST_F(PortButtons, OpensLpt1OneSecondAfterTheFirstShowing)
{
    FifoSink sink;
    // Declared after the sink, so the mapping is destroyed before the sink whose path it uses.
    PortMapping lpt1(1, sink.Path());
    ShowMain();
    // ShowMain itself must not open the port; a handle at this point would mean the delay was
    // skipped.
    EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(QTest::qWaitFor([] { return Status() == "LPT1 opened"; }, 5000));
    EXPECT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(frmMain->tmrStartup->isActive());
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PortButtons, FailedAutomaticOpenShowsOneBoxWithTheSystemsText)
{
    QTemporaryDir dir;
    // The folder exists but the file in it does not, which is what makes the open fail with
    // ENOENT.
    PortMapping lpt1(1, dir.filePath("no-such-port").toStdString());
    ShowMain();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.boxes.size() == 1; }, 5000));
    // The automatic open is tried once: no timer left to try it again, no report queued.
    EXPECT_FALSE(frmMain->tmrStartup->isActive());
    // Delivers anything still posted, so a second queued box would show up in the count below.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port");
    EXPECT_EQ(recorder.boxes[0].text, std::string("LPT1: ") + strerror(ENOENT));
    EXPECT_EQ(recorder.boxes[0].owner, frmMain);
    EXPECT_EQ(recorder.boxes[0].type, 0x30u);
    EXPECT_EQ(Status(), "");
}

TEST_F(PortButtons, CloseShowsPortClosedWithOrWithoutAPort)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    // The first close happens with no port open and must still set the status.
    QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
    EXPECT_EQ(Status(), "Port closed");
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_EQ(Status(), "LPT1 opened");
    QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
    EXPECT_EQ(Status(), "Port closed");
    EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PortButtons, ReopenReleasesTheOldHandleFirst)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    const HANDLE first = frmMain->portHandle();
    // The port is held exclusively, so this open only works if the first was closed.
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    // The two values must differ for the write below to prove anything: with a reused value it
    // would reach the new port and succeed.
    EXPECT_NE(frmMain->portHandle(), first);
    DWORD written;
    const BYTE b = 1;
    EXPECT_FALSE(portfile::WriteFile(first, &b, 1, &written, nullptr));
}

TEST_F(PortButtons, FailedReopenLeavesNoPortAndTheOldStatus)
{
    FifoSink sink;
    QTemporaryDir dir;
    PortMapping lpt1(1, sink.Path());
    PortMapping lpt2(2, dir.filePath("absent").toStdString());
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_EQ(Status(), "LPT1 opened");
    // Index 1 is LPT2, since the list starts with LPT1 at index 0.
    frmMain->cbLpt->setCurrentIndex(1);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port");
    // The body names the port tried, not the one that was open.
    EXPECT_EQ(recorder.boxes[0].text, std::string("LPT2: ") + strerror(ENOENT));
    // The old port is released before the new one is tried, so a failure leaves neither open,
    // while the status keeps its last text.
    EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Status(), "LPT1 opened");
}

TEST_F(PortButtons, PortHeldElsewhereIsBusyAtOnce)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    // Share mode 0 makes this handle exclusive, so the window's own open of LPT1 fails with EBUSY.
    const HANDLE other =
        portfile::CreateFileA("LPT1", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    // Checked with no wait after the click: the refusal must be reported before the click returns.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port");
    EXPECT_EQ(recorder.boxes[0].text, std::string("LPT1: ") + strerror(EBUSY));
    portfile::CloseHandle(other);
}

} // namespace
