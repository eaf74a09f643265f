// The pattern file format on its own: a table of good files with the rows and
// period they give, a table of bad ones with the message each gives (and the
// target left as it was), and writing read back.
#include "pattern/PatternFile.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const std::string head = "Quenlow pattern 1\n";

// A recognisable target for the failing cases: its rows and period show at once if a refused file
// wrote anything into it.
PatternFileContent Untouched()
{
    PatternFileContent content;
    content.rows = {0xAA, 0x55};
    content.periodMs = 77;
    return content;
}

TEST(PatternFile, GoodFilesGiveTheirRowsAndPeriod)
{
    struct Case
    {
        const char *what;
        std::string text;
        std::vector<std::uint8_t> rows;
        std::int32_t period;
    };
    // The leftmost digit is the highest bit, so "10000001" is 0x81 and "00001111" is 0x0F. The
    // unit "ms" may be missing, blanks and tabs around a line do not count, and the period may
    // come after the rows.
    const Case cases[] = {
        {"plain", head + "period 500 ms\n10000001\n00001111\n", {0x81, 0x0F}, 500},
        {"no final line end", head + "period 40\n11111111", {0xFF}, 40},
        {"CR LF", "Quenlow pattern 1\r\nperiod 2 ms\r\n00000001\r\n10000000\r\n", {0x01, 0x80}, 2},
        {"byte order mark", "\xEF\xBB\xBFQuenlow pattern 1\nperiod 1\n01010101\n", {0x55}, 1},
        {"comments, blank lines, blanks around",
         head + "# relay rig\n\n  period\t1000000 ms  \n\t00000000 \n# between\n   \n11000000\n",
         {0x00, 0xC0},
         1000000},
        {"period after the rows", head + "00000010\nperiod 3\n", {0x02}, 3},
        {"a comment that looks like a row", head + "period 9\n#1111111x\n00000100\n", {0x04}, 9},
    };
    for (const auto &c : cases) {
        PatternFileContent content;
        std::string error;
        // ASSERT ends the test at the first file refused, since rows and period mean nothing after
        // a failure.
        ASSERT_TRUE(ParsePatternFile(c.text, content, error)) << c.what << ": " << error;
        EXPECT_EQ(content.rows, c.rows) << c.what;
        EXPECT_EQ(content.periodMs, c.period) << c.what;
    }
}

TEST(PatternFile, BadFilesGiveTheirMessageAndChangeNothing)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    // The explicit length keeps the NUL from ending the string; the 34 bytes stop one character
    // after \xff. The literal is split because the zeros would otherwise be read as more digits of
    // the \xff escape.
    std::string binary("Quenlow pattern 1\nperiod 5\n0000\0\xff"
                       "0001\n",
                       34);
    std::string tooMany = head + "period 5\n";
    for (int i = 0; i < 1'000'001; ++i)
        tooMany += "00000001\n";
    const Case cases[] = {
        {"", "the file is empty"},
        {"\xEF\xBB\xBF", "the file is empty"},
        {"[frmMain]\nAppWidth=300\n", "line 1: not a Quenlow pattern file (it must begin with \"Quenlow pattern 1\")"},
        {"\x7f"
         "ELF\x02\x01\x01",
         "line 1: not a Quenlow pattern file (it must begin with \"Quenlow pattern 1\")"},
        {"Quenlow pattern 2\nperiod 5\n00000000\n", "line 1: version \"2\" is not one this program reads (it reads 1)"},
        {"Quenlow pattern \nperiod 5\n00000000\n", "line 1: version \"\" is not one this program reads (it reads 1)"},
        {"Quenlow pattern   \r\n", "line 1: version \"\" is not one this program reads (it reads 1)"},
        {head + "period 500\n" + std::string(10, '\n') + "1010x010\n", "line 13: \"1010x010\" is not eight 0/1 digits"},
        {head + "period 5\n0000000\n", "line 3: \"0000000\" is not eight 0/1 digits"},
        {head + "period 5\n000000001\n", "line 3: \"000000001\" is not eight 0/1 digits"},
        {head + "period 5\n0000 0000\n", "line 3: \"0000 0000\" is not eight 0/1 digits"},
        {head + "period 5\n00000000\r\r\n", "line 3: \"00000000\\x0d\" is not eight 0/1 digits"},
        {head + "period 0\n00000000\n", "line 2: \"period 0\" is not a period of 1 to 1000000 ms"},
        {head + "period -5\n00000000\n", "line 2: \"period -5\" is not a period of 1 to 1000000 ms"},
        {head + "period 1000001\n00000000\n", "line 2: \"period 1000001\" is not a period of 1 to 1000000 ms"},
        {head + "period 99999999999999999999\n00000000\n",
         "line 2: \"period 99999999999999999999\" is not a period of 1 to 1000000 ms"},
        {head + "period 2.5\n00000000\n", "line 2: \"period 2.5\" is not a period of 1 to 1000000 ms"},
        {head + "period 0x10\n00000000\n", "line 2: \"period 0x10\" is not a period of 1 to 1000000 ms"},
        {head + "period\n00000000\n", "line 2: \"period\" is not a period of 1 to 1000000 ms"},
        {head + "period 5\nperiod 5\n00000000\n", "line 3: a second period line"},
        {head + "00000000\n", "no period line (such as \"period 500 ms\")"},
        {head + "period 5\n# only a comment\n", "no rows"},
        {binary, "line 3: binary data, not a text file"},
        {head + "period 5\n\xc3\xa9\xff" + std::string(50, 'a') + "\n",
         "line 3: \"\\xc3\\xa9\\xff" + std::string(37, 'a') + "...\" is not eight 0/1 digits"},
        {tooMany, "line 1000003: more than 1000000 rows"},
    };
    for (const auto &c : cases) {
        // Filled anew for each case, so one case's damage cannot hide or cause another's.
        PatternFileContent content = Untouched();
        std::string error;
        EXPECT_FALSE(ParsePatternFile(c.text, content, error)) << c.error;
        EXPECT_EQ(error, c.error);
        // Many of these files have a good period or good rows ahead of the bad line, so the parser
        // may hand over its result only once the whole file has passed.
        EXPECT_EQ(content.rows, Untouched().rows) << c.error;
        EXPECT_EQ(content.periodMs, 77) << c.error;
    }
}

TEST(PatternFile, WritingGivesLfTextThatReadsBack)
{
    // 0x80 and 0x01 would swap if the bit order were reversed, and 0x00 and 0xFF show that all
    // eight digits are written.
    const std::vector<std::uint8_t> rows = {0x80, 0x01, 0x0F, 0x00, 0xFF};
    const std::string text = WritePatternFile(rows, 250);
    // The exact text is compared as well as the round trip, because a writer and parser with the
    // same mistake would still agree with each other.
    EXPECT_EQ(text, "Quenlow pattern 1\nperiod 250 ms\n10000000\n00000001\n00001111\n00000000\n11111111\n");

    PatternFileContent content;
    std::string error;
    ASSERT_TRUE(ParsePatternFile(text, content, error)) << error;
    EXPECT_EQ(content.rows, rows);
    EXPECT_EQ(content.periodMs, 250);
}

// A million rows is the most the parser accepts; the table of bad files has the case with one
// more.
TEST(PatternFile, AMillionRowsReadBack)
{
    std::vector<std::uint8_t> rows(1'000'000);
    // 37 is odd, so the low byte runs through all 256 values before it repeats: row 7 gives 259,
    // stored as 3. A lost or shifted row therefore shows in the comparison.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<std::uint8_t>(i * 37);
    PatternFileContent content;
    std::string error;
    ASSERT_TRUE(ParsePatternFile(WritePatternFile(rows, 1), content, error)) << error;
    EXPECT_EQ(content.rows, rows);
}

} // namespace
