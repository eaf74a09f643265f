// The settings file and the crash-safe file replacement on Windows: the same
// bytes as on Linux (the system's own profile functions would rewrite the
// lines), CR LF written as is, and a read-only file left exactly as it was.
#include "platform/errors/LastError.h"
#include "platform/profile/AtomicFile.h"
#include "platform/profile/IniFile.h"
#include "platform/profile/PrivateProfile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The call returns the number of characters copied without the terminating null, so the string is
// built from that count. A value must fit in 255 characters to come back whole.
std::string Read(const char *section, const char *key, const char *def, const std::string &file)
{
    char buffer[256];
    const DWORD n = profile::GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, file.c_str());
    return std::string(buffer, n);
}

// folder is declared before ini because members are initialised in declaration order and ini's
// path is taken from it. The path alone creates no file, so a test that needs earlier content
// writes it first.
class ProfileFilesWin : public ::testing::Test
{
protected:
    ScratchFolder folder;
    std::string ini = folder.Path("quenlow.ini");
};

TEST_F(ProfileFilesWin, NewFileIsWrittenWithCrLf)
{
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppHeight", "300", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("Logging", "LogToFile", "0", ini.c_str()));
    // Section and key are matched without regard to case: 350 becomes 400 on its own line, and the
    // names keep the spelling of the first write.
    ASSERT_TRUE(profile::WritePrivateProfileStringA("FRMMAIN", "appwidth", "400", ini.c_str()));
    EXPECT_EQ(ReadFileBytes(ini), "[frmMain]\r\nAppWidth=400\r\nAppHeight=300\r\n\r\n[Logging]\r\nLogToFile=0\r\n");
    EXPECT_EQ(Read("frmmain", "APPWIDTH", "", ini), "400");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

// What Wine's profile functions change (blanks around "=", a comment read as
// a key, no blank line before a new section) stays as the user wrote it.
TEST_F(ProfileFilesWin, ExistingFileKeepsItsOtherLinesAndLineEnds)
{
    // Bare LF ends the lines here and the last line has no end at all, so adding a key to
    // [Logging] must first finish that line, and must do it with LF rather than CR LF.
    WriteFileBytes(ini, "; Quenlow settings\n[Other]\nkeep = me\n\n[frmMain]\nAppWidth=1\nUnknown=x\n\n"
                        "[Logging]\nLogToFile=1");
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "Maximized", "0", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("Logging", "MaxUiLogLines", "1000", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("New", "Key", "v", ini.c_str()));
    // Maximized lands straight after its section's last key, ahead of the blank line that
    // separates it from [Logging].
    EXPECT_EQ(ReadFileBytes(ini), "; Quenlow settings\n[Other]\nkeep = me\n\n[frmMain]\nAppWidth=350\nUnknown=x\n"
                                  "Maximized=0\n\n[Logging]\nLogToFile=1\nMaxUiLogLines=1000\n\n[New]\nKey=v\n");
    EXPECT_EQ(Read("Other", "keep", "", ini), "me");
    char names[64];
    const DWORD n = profile::GetPrivateProfileStringA("frmMain", nullptr, "", names, sizeof names, ini.c_str());
    // With no key given, the call lists the section's key names, each ended by a null, and one
    // more null closes the list. The count leaves out that last null: 9 + 8 + 10 = 27, so n + 1
    // takes in all 28 bytes.
    EXPECT_EQ(std::string(names, n + 1), std::string("AppWidth\0Unknown\0Maximized\0\0", 28));
}

TEST_F(ProfileFilesWin, TypedValuesGoThroughTheIniFile)
{
    TIniFile file(ini);
    ASSERT_TRUE(file.WriteInteger("frmMain", "AppWidth", -12));
    ASSERT_TRUE(file.WriteBool("Logging", "LogToFile", true));
    EXPECT_EQ(file.ReadInteger("frmMain", "AppWidth", 0), -12);
    EXPECT_TRUE(file.ReadBool("Logging", "LogToFile", false));
    EXPECT_EQ(file.ReadString("frmMain", "Missing", "def"), "def");
}

TEST_F(ProfileFilesWin, BadNamesAreRefusedWithTheSystemsCode)
{
    WriteFileBytes(ini, "[s]\r\nk=1\r\n");
    // Cleared first, so that a code left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    // Written out, this would be the line a=b=1, which reads back as key a with the value b=1.
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "a=b", "1", ini.c_str()));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    // The line break would end the value and turn the rest into a section header of its own.
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "1\r\n[evil]", ini.c_str()));
    EXPECT_EQ(ReadFileBytes(ini), "[s]\r\nk=1\r\n");
}

TEST_F(ProfileFilesWin, ReadOnlyFileStaysByteForByteUnchanged)
{
    const std::string before = "[s]\r\nk=1\r\n";
    WriteFileBytes(ini, before);
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
    SetLastError(0);
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "2", ini.c_str()));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    // The profile call reports through the last-error code, while ReplaceFileContents reports
    // through errno, so each is cleared and checked separately.
    errno = 0;
    EXPECT_FALSE(ReplaceFileContents(ini, "other"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadFileBytes(ini), before);
    // A refused replacement must not leave a temporary file behind either.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(ProfileFilesWin, ReplacementLeavesNoTemporaryFileAndKeepsAttributes)
{
    WriteFileBytes(ini, "old");
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The length is explicit because a plain literal would stop at the embedded null: 3 + 1 + 5 +
    // 2 = 11 bytes.
    ASSERT_TRUE(ReplaceFileContents(ini, std::string("new\0bytes\r\n", 11)));
    EXPECT_EQ(ReadFileBytes(ini), std::string("new\0bytes\r\n", 11));
    // The attribute was set on the old file, so it has to be carried over to the new content.
    EXPECT_TRUE(GetFileAttributesA(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(ProfileFilesWin, ReadingTellsMissingFromFailed)
{
    std::string text = "stale";
    EXPECT_EQ(ReadRegularFile(folder.Path("none.ini"), 100, text), FileReadResult::Missing);
    // A folder exists but is no regular file, so this is a failure and not a missing file.
    EXPECT_EQ(ReadRegularFile(folder.Path(), 100, text), FileReadResult::Failed);
    EXPECT_EQ(errno, EISDIR);
    // The size limit is inclusive: 101 bytes fail against a limit of 100 and are read against 101.
    WriteFileBytes(ini, std::string(101, 'x'));
    EXPECT_EQ(ReadRegularFile(ini, 100, text), FileReadResult::Failed);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(ReadRegularFile(ini, 101, text), FileReadResult::Read);
    // The earlier text is replaced, not appended to.
    EXPECT_EQ(text, std::string(101, 'x'));
    // A folder that is not there cannot take a new file.
    EXPECT_FALSE(ReplaceFileContents(folder.Path("gone/x.ini"), "x"));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
