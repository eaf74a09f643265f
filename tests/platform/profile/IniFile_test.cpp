// TIniFile's typed reads and writes over a real file.
#include "platform/profile/IniFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// Runs TIniFile against files in a scratch folder. A table of stored texts is read both as integer
// and as boolean, and separate tests cover defaults, the exact bytes written, long values and a
// write that must fail. Each test makes its own folder, so no file passes from one to another.
struct TypedCase
{
    const char *stored; // nullptr: no such key
    std::int32_t asInteger;
    bool asBool;
};

class IniFileTyped : public ::testing::TestWithParam<TypedCase>
{};

// Integers with default 77, booleans with default false.
TEST_P(IniFileTyped, ReadsByTheIntegerRule)
{
    const TypedCase &c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.Path("t.ini");
    // The file holds "[s]" and "K = " while the reads ask for "S" and "k", so the rows also need
    // names matched without regard to case and the blanks around the equals sign dropped.
    WriteFileBytes(path, c.stored ? std::string("[s]\r\nother=5\r\nK = ") + c.stored + "\r\n" : "[s]\r\nother=5\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "k", 77), c.asInteger);
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.asBool);
}

// Both reads share one conversion: "0x200" and "$10" are hexadecimal, 512 and 16, and a nonzero
// number such as 2 or -1 is true. The whole text must convert, so "12abc" gives 77 and not 12.
const TypedCase typedCases[] = {
    {nullptr, 77, false}, {"", 77, false},     {"12", 12, true},     {"  12  ", 12, true},
    {"-1", -1, true},     {"0", 0, false},     {"2", 2, true},       {"0x200", 512, true},
    {"$10", 16, true},    {"true", 77, false}, {"12abc", 77, false}, {"1.5", 77, false},
};

INSTANTIATE_TEST_SUITE_P(Table, IniFileTyped, ::testing::ValuesIn(typedCases));

TEST(IniFile, BoolDefaultTrueStaysForTextThatDoesNotConvert)
{
    ScratchFolder folder;
    const std::string path = folder.Path("t.ini");
    WriteFileBytes(path, "[s]\nb=yes\n");
    const TIniFile ini(path);
    EXPECT_TRUE(ini.ReadBool("s", "b", true));
    // A missing key and an unconvertible text end alike, in the caller's default.
    EXPECT_TRUE(ini.ReadBool("s", "missing", true));
}

TEST(IniFile, WritesSignedDecimalAndOneOrZero)
{
    ScratchFolder folder;
    TIniFile ini(folder.Path("t.ini"));
    ASSERT_TRUE(ini.WriteInteger("s", "min", INT32_MIN));
    ASSERT_TRUE(ini.WriteInteger("s", "neg", -1));
    ASSERT_TRUE(ini.WriteBool("s", "yes", true));
    ASSERT_TRUE(ini.WriteBool("s", "no", false));
    ASSERT_TRUE(ini.WriteString("s", "text", "a b"));
    EXPECT_EQ(ReadFileBytes(ini.FileName()), "[s]\r\nmin=-2147483648\r\nneg=-1\r\nyes=1\r\nno=0\r\ntext=a b\r\n");
    EXPECT_EQ(ini.ReadInteger("s", "min", 0), INT32_MIN);
}

TEST(IniFile, LongValuesAreReadWhole)
{
    ScratchFolder folder;
    TIniFile ini(folder.Path("t.ini"));
    // The sizes step across 2048 bytes and end at 1048576, so a read through a fixed buffer of
    // about that size would come back short.
    for (std::size_t size : {2046u, 2047u, 2048u, 5000u, 1u << 20}) {
        const std::string value(size, 'x');
        ASSERT_TRUE(ini.WriteString("s", "k", value));
        EXPECT_EQ(ini.ReadString("s", "k", "").size(), size);
    }
}

TEST(IniFile, FailedWriteReportsFalse)
{
    ScratchFolder folder;
    TIniFile ini(folder.Path("t.ini"));
    // The ini file does not exist yet, so saving would have to create it in a folder that takes no
    // new entries; the last read then finds nothing and gives 9.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    EXPECT_FALSE(ini.WriteInteger("s", "k", 1));
    EXPECT_FALSE(ini.WriteBool("s", "k", true));
    EXPECT_EQ(ini.ReadInteger("s", "k", 9), 9);
}
} // namespace
