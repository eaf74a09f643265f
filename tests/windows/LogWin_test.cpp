// The log file on Windows: each line ends in one CR LF, as on Linux (a file
// opened in text mode would make that CR CR LF).
#include "log/Log.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogWin, LinesEndInOneCrLfAfterEarlierContent)
{
    ScratchFolder folder;
    const std::string path = folder.Path("quenlow.log");
    WriteFileBytes(path, "earlier\r\n");
    CLog *log = CSingleton<CLog>::Instance();
    EXPECT_EQ(log->SetLogFile(path), 0);
    log->Write("one");
    log->Write("two %d", 2);
    CSingleton<CLog>::Release();
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 9u + (23 + 2 + 3 + 2) + (23 + 2 + 5 + 2));
    EXPECT_EQ(bytes.substr(0, 9), "earlier\r\n");
    EXPECT_EQ(bytes.substr(9 + 25, 5), "one\r\n");
    EXPECT_EQ(bytes.substr(9 + 30 + 25), "two 2\r\n");
}

} // namespace
