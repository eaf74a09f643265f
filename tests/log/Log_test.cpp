/*
 * Checks the log's line format and its two outputs, the onLine receiver and the file. Messages go
 * in through Write, then the tests compare the lines the receiver collected with the bytes in the
 * file, which differ only by the CR LF ending. The log is a singleton, so each test starts by
 * releasing the previous one.
 */
#include "log/Log.h"
#include "support/ScratchFolder.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Collects each line as the receiver gets it, copied into a string so that it outlives the call.
// The file is not set here; a test that wants one calls SetLogFile with FilePath().
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSingleton<CLog>::Release();
        log = CSingleton<CLog>::Instance();
        log->onLine = [this](const char *line) { lines.emplace_back(line); };
    }
    void TearDown() override { CSingleton<CLog>::Release(); }

    std::string FilePath() const { return dir.filePath("app.log").toStdString(); }

    QTemporaryDir dir;
    CLog *log = nullptr;
    std::vector<std::string> lines;
};

TEST_F(LogTest, LineIsTimestampTwoBlanksAndMessage)
{
    log->Write("Application started");
    log->Write("%s", "");
    ASSERT_EQ(lines.size(), 2u);
    const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  Application started)");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
    // The timestamp takes 23 characters (10 for the date, a blank, 12 for the time) and two blanks
    // follow, so a message starts at offset 25 even when it is empty.
    EXPECT_EQ(lines[1].size(), 25u);
    EXPECT_EQ(lines[1].substr(23), "  ");
}

TEST_F(LogTest, FileGetsCrLfLinesAppendedToEarlierContent)
{
    {
        // The temporary stream closes at the end of this statement, so the earlier content is on
        // disk before the log opens the file.
        std::ofstream(FilePath(), std::ios::binary) << "earlier\r\n";
    }
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    log->Write("one %d", 1);
    log->Write("two");
    const std::string text = ReadFileBytes(FilePath());
    ASSERT_EQ(text.rfind("earlier\r\n", 0), 0u);
    // 9 bytes of earlier text, two prefixes of 25, "one 1" with 5, "two" with 3 and two line ends
    // of 2 make 71.
    EXPECT_EQ(text.size(), 9 + 2 * 25 + 5 + 3 + 2 * 2);
    EXPECT_EQ(text.substr(9 + 25, 5), "one 1");
    // The first message begins at 9 + 25 = 34 and is 5 long, so its line end is at 39.
    EXPECT_EQ(text.substr(9 + 30, 2), "\r\n");
    EXPECT_EQ(text.substr(text.size() - 5), "two\r\n");
}

TEST_F(LogTest, MessageIsCutAt997Characters)
{
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    log->Write("%s", std::string(997, 'a').c_str());
    // One character over the limit: the last b is dropped. Prefix and line end do not count
    // towards the 997, so each line takes 25 + 997 + 2 = 1024 bytes in the file.
    log->Write("%s", std::string(998, 'b').c_str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 25u + 997u);
    EXPECT_EQ(lines[1].size(), 25u + 997u);
    EXPECT_EQ(lines[1].back(), 'b');
    EXPECT_EQ(ReadFileBytes(FilePath()).size(), 2 * (25u + 997u + 2u));
}

TEST_F(LogTest, PercentInArgumentsArrivesUnchanged)
{
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    // The argument looks like a format itself; formatting the finished text a second time would
    // garble it or read arguments that are not there.
    log->Write("%s", "50% %d %s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(25), "50% %d %s");
    EXPECT_EQ(ReadFileBytes(FilePath()).substr(25), "50% %d %s\r\n");
}

// A name in a message (a port's, a file's) may hold any byte but the end of
// text: a control character is written as an escape, so that the line stays
// one line in the file and the window; other bytes pass unchanged.
TEST_F(LogTest, ControlCharactersAreEscapedSoAMessageStaysOneLine)
{
    // Newline, CR and tab get their short escapes, other control characters, DEL included, \x and
    // two capital hex digits. The last row has a valid UTF-8 letter and lone 0xE9 bytes: both
    // pass, so nothing is checked for being valid UTF-8.
    const struct
    {
        const char *message, *logged;
    } cases[] = {
        {"box two\nlines opened", "box two\\nlines opened"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {"esc\x1B[2J del\x7F bell\x07", "esc\\x1B[2J del\\x7F bell\\x07"},
        {"caf\xC3\xA9 \xE9t\xE9", "caf\xC3\xA9 \xE9t\xE9"},
    };
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    std::string file;
    for (const auto &c : cases) {
        log->Write("%s", c.message);
        EXPECT_EQ(lines.back().substr(25), c.logged);
        file += lines.back() + "\r\n";
    }
    EXPECT_EQ(ReadFileBytes(FilePath()), file);

    // An escape that does not fit at the end is left out whole.
    log->Write("%s", (std::string(996, 'a') + "\n").c_str());
    // The escape is two characters long, and 996 + 2 would pass 997. Half of it would leave a
    // stray backslash, so the line ends at 996.
    EXPECT_EQ(lines.back().substr(25), std::string(996, 'a'));
}

TEST_F(LogTest, MissingFolderFailsButLinesStillReachReceiver)
{
    const std::string path = dir.filePath("missing/app.log").toStdString();
    EXPECT_EQ(log->SetLogFile(path), -1);
    log->Write("still here");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(25), "still here");
}

TEST_F(LogTest, EmptyPathStopsFileOutputAndTouchesNoFile)
{
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    log->Write("kept");
    // Read while the log still has this file set, so Write must already have put the line where
    // another reader sees it.
    const std::string before = ReadFileBytes(FilePath());
    EXPECT_EQ(log->SetLogFile(""), 0);
    log->Write("not in the file");
    EXPECT_EQ(ReadFileBytes(FilePath()), before);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LogTest, SetLogFileCreatesMissingFile)
{
    // No line is written before the check below: setting the path alone creates the file.
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    EXPECT_TRUE(std::ifstream(FilePath()).good());
}

TEST_F(LogTest, ReleaseThenInstanceGivesFreshLog)
{
    EXPECT_EQ(log->SetLogFile(FilePath()), 0);
    CSingleton<CLog>::Release();
    CLog *fresh = CSingleton<CLog>::Instance();
    // A new log has neither receiver nor file. Write must cope with the unset callback, and the
    // old file stays at the zero bytes SetLogFile gave it.
    EXPECT_FALSE(fresh->onLine);
    fresh->Write("nowhere");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(ReadFileBytes(FilePath()), "");
}

} // namespace
