// Log files that fail in the ways disks and folders fail: every line still
// reaches the log window, nothing crashes, nothing already written is lost.
#include "log/Log.h"
#include "support/ScratchFolder.h"

#include <QTemporaryDir>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Releasing the singleton first gives each test a log without an earlier test's file or callbacks.
// The release in TearDown matters as well, since onLine captures this fixture.
class LogFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSingleton<CLog>::Release();
        log = CSingleton<CLog>::Instance();
        log->onLine = [this](const char *) { ++received; };
    }
    void TearDown() override { CSingleton<CLog>::Release(); }

    QTemporaryDir dir;
    CLog *log = nullptr;
    int received = 0;
};

TEST_F(LogFaults, EveryFailingFileStillFeedsTheReceiver)
{
    // /dev/full opens normally and fails each write with ENOSPC, so SetLogFile returns 0 there and
    // the failure shows only in Write. The other two paths cannot be opened for writing, hence -1.
    const struct
    {
        const char *what;
        std::string path;
        int setResult;
    } cases[] = {
        {"missing folder", dir.filePath("gone/app.log").toStdString(), -1},
        {"full disk", "/dev/full", 0},
        {"a folder, not a file", dir.path().toStdString(), -1},
    };
    for (const auto &c : cases) {
        // The log is shared by all three cases, so the count starts afresh for each.
        received = 0;
        EXPECT_EQ(log->SetLogFile(c.path), c.setResult) << c.what;
        log->Write("line %d", 1);
        log->Write("line %d", 2);
        EXPECT_EQ(received, 2) << c.what;
    }
}

TEST_F(LogFaults, AFileThatStopsTakingLinesIsToldOnceUntilItTakesOneAgain)
{
    std::vector<std::pair<std::string, int>> told;
    log->onFileError = [&told](const std::string &path, int error) { told.emplace_back(path, error); };
    ASSERT_EQ(log->SetLogFile("/dev/full"), 0) << "a full disk opens like any file";
    log->Write("lost 1");
    log->Write("lost 2");
    // Two lines failed but only the first was reported, so a full disk does not bring one message
    // per line.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(std::string("/dev/full"), ENOSPC));
    EXPECT_EQ(received, 2) << "the lines still reach the log window";

    const std::string good = dir.filePath("app.log").toStdString();
    ASSERT_EQ(log->SetLogFile(good), 0);
    // This line succeeds and must add no report: the total of 2 below is one for each time
    // /dev/full was set.
    log->Write("kept");
    ASSERT_EQ(log->SetLogFile("/dev/full"), 0);
    log->Write("lost again");
    EXPECT_EQ(told.size(), 2u) << "a new file is a new report";
}

TEST_F(LogFaults, FileMadeReadOnlyWhileLoggingKeepsWhatItHas)
{
    const std::string path = dir.filePath("app.log").toStdString();
    ASSERT_EQ(log->SetLogFile(path), 0);
    log->Write("before");
    // Taken before the mode changes. Whether "after" gets into the file depends on the user's
    // rights, so the final check only asks that the file still begins with these bytes.
    const std::string before = ReadFileBytes(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    log->Write("after");
    EXPECT_EQ(received, 2);
    // Root may still append; nobody may lose what was there.
    EXPECT_EQ(ReadFileBytes(path).rfind(before, 0), 0u);
}

TEST_F(LogFaults, FolderRemovedWhileLoggingIsRetriedLater)
{
    QTemporaryDir inner;
    const std::string folder = inner.path().toStdString();
    const std::string path = folder + "/app.log";
    ASSERT_EQ(log->SetLogFile(path), 0);
    // Takes the log file away together with its folder, while the log still has the path set.
    ASSERT_TRUE(inner.remove());
    log->Write("lost line");
    EXPECT_EQ(received, 1);
    // The same path exists again, and SetLogFile is not called a second time: the next Write has
    // to create the file by itself.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    log->Write("back again");
    EXPECT_NE(ReadFileBytes(path).find("back again\r\n"), std::string::npos);
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace
