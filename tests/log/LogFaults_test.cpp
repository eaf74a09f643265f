// Log files that fail in the ways disks and folders fail: every line still
// reaches the log window, nothing crashes, nothing already written is lost.
#include "log/Log.h"
#include "support/ScratchFolder.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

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
        received = 0;
        EXPECT_EQ(log->SetLogFile(c.path), c.setResult) << c.what;
        log->Write("line %d", 1);
        log->Write("line %d", 2);
        EXPECT_EQ(received, 2) << c.what;
    }
}

TEST_F(LogFaults, FileMadeReadOnlyWhileLoggingKeepsWhatItHas)
{
    const std::string path = dir.filePath("app.log").toStdString();
    ASSERT_EQ(log->SetLogFile(path), 0);
    log->Write("before");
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
    ASSERT_TRUE(inner.remove());
    log->Write("lost line");
    EXPECT_EQ(received, 1);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    log->Write("back again");
    EXPECT_NE(ReadFileBytes(path).find("back again\r\n"), std::string::npos);
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace
