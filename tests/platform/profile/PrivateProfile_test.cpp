// The private-profile functions on real files: buffers, new and existing files,
// and every way a write must fail while leaving the user's file exactly as it was.
#include "platform/profile/PrivateProfile.h"

#include "platform/errors/LastError.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Calls the private-profile read and write functions on files in a scratch folder and compares
// results, error codes and exact file bytes. This helper wraps the read call and checks its
// contract each time: the count stays below the buffer size and a NUL follows the text. The write
// tests mostly follow one pattern: prepare a file or its permissions, write, then look at the
// bytes, the mode and the folder listing, where a leftover temporary file would show.
std::string Read(const char *section, const char *key, const char *def, const std::string &file, DWORD size = 256)
{
    // The filler is not NUL, so a terminator found at position n was written by the call.
    std::string buffer(size, '\x7f');
    const DWORD n = profile::GetPrivateProfileStringA(section, key, def, buffer.data(), size, file.c_str());
    EXPECT_LT(n, size);
    EXPECT_EQ(buffer[n], '\0');
    return buffer.substr(0, n);
}

// Uses lstat, so a symbolic link reports its own type and not its target's. The zeroed struct
// makes a failed call return mode 0.
mode_t ModeOf(const std::string &path)
{
    struct stat st
    {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

class PrivateProfile : public ::testing::Test
{
protected:
    ScratchFolder folder;
    // Must stay declared after folder: members are initialized in declaration order, and this path
    // is built from it.
    std::string ini = folder.Path("quenlow.ini");
};

TEST_F(PrivateProfile, MissingFileGivesDefault)
{
    EXPECT_EQ(Read("frmMain", "AppWidth", "350", ini), "350");
    // A null default reads as an empty string.
    EXPECT_EQ(Read("frmMain", "AppWidth", nullptr, ini), "");
    // Reading must not create the file.
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(PrivateProfile, ValueIsCutToTheBuffer)
{
    WriteFileBytes(ini, "[s]\nk=abcdef\n");
    char buffer[4];
    // Four bytes hold three characters and the NUL, so "abcdef" becomes "abc" and 3 is returned,
    // the count without the NUL.
    EXPECT_EQ(profile::GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, ini.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
    // With size 0 or no buffer there is nowhere to put even the NUL, so the count is 0.
    EXPECT_EQ(profile::GetPrivateProfileStringA("s", "k", "", buffer, 0, ini.c_str()), 0u);
    EXPECT_EQ(profile::GetPrivateProfileStringA("s", "k", "", nullptr, 4, ini.c_str()), 0u);
}

TEST_F(PrivateProfile, NullNamesListSectionsAndKeys)
{
    WriteFileBytes(ini, "[a]\nx=1\ny=2\n[b]\n");
    char buffer[64];
    DWORD n = profile::GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, ini.c_str());
    // The count leaves out the final NUL of the list: a, NUL, b, NUL make 4, and n + 1 takes in
    // the fifth byte that closes it.
    EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0b\0\0", 5));
    n = profile::GetPrivateProfileStringA("A", nullptr, "", buffer, sizeof buffer, ini.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("x\0y\0\0", 5));
    // A list that does not fit is cut and still ends with two NULs.
    n = profile::GetPrivateProfileStringA("a", nullptr, "", buffer, 4, ini.c_str());
    // The full list needs 5 bytes and the buffer has 4. Two are kept for the closing NULs, which
    // leaves x and its own NUL, so the count is size - 2 = 2.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buffer, 4), std::string("x\0\0\0", 4));
}

TEST_F(PrivateProfile, NewFileIsWrittenWithCrLf)
{
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppHeight", "300", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("Logging", "LogToFile", "0", ini.c_str()));
    // Names match without regard to case, so this changes the first key in place, and the file
    // keeps the spelling it was created with.
    ASSERT_TRUE(profile::WritePrivateProfileStringA("FRMMAIN", "appwidth", "400", ini.c_str()));
    EXPECT_EQ(ReadFileBytes(ini), "[frmMain]\r\nAppWidth=400\r\nAppHeight=300\r\n\r\n[Logging]\r\nLogToFile=0\r\n");
    EXPECT_EQ(Read("frmmain", "APPWIDTH", "", ini), "400");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(PrivateProfile, ExistingFileKeepsItsOtherLinesAndLineEnds)
{
    // The text uses bare line feeds, has blank lines between sections and ends without a line end;
    // each of these matters for the result below.
    const std::string before = "; Quenlow settings\n[Other]\nkeep = me\n\n[frmMain]\nAppWidth=1\nUnknown=x\n\n"
                               "[Logging]\nLogToFile=1";
    WriteFileBytes(ini, before);
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "Maximized", "0", ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("Logging", "MaxUiLogLines", "1000", ini.c_str()));
    // Maximized lands after the section's last key and before the blank line, not after it.
    // LogToFile=1 first gets the missing line end, or the new key would run on in the same line.
    // The added lines take the file's own line feed instead of CR LF.
    EXPECT_EQ(ReadFileBytes(ini), "; Quenlow settings\n[Other]\nkeep = me\n\n[frmMain]\nAppWidth=350\nUnknown=x\n"
                                  "Maximized=0\n\n[Logging]\nLogToFile=1\nMaxUiLogLines=1000\n");
}

TEST_F(PrivateProfile, NullValueRemovesKeyAndNullKeyRemovesSection)
{
    WriteFileBytes(ini, "[a]\r\nx=1\r\ny=2\r\n[b]\r\nz=3\r\n");
    ASSERT_TRUE(profile::WritePrivateProfileStringA("a", "x", nullptr, ini.c_str()));
    ASSERT_TRUE(profile::WritePrivateProfileStringA("b", nullptr, nullptr, ini.c_str()));
    // Section b goes with its header and its key z.
    EXPECT_EQ(ReadFileBytes(ini), "[a]\r\ny=2\r\n");
    // Removing what is not there creates no file.
    const std::string other = folder.Path("other.ini");
    EXPECT_TRUE(profile::WritePrivateProfileStringA("a", "x", nullptr, other.c_str()));
    EXPECT_EQ(::access(other.c_str(), F_OK), -1);
}

TEST_F(PrivateProfile, NamesAndValuesThatNoLineCanHoldAreRefused)
{
    const std::string before = "[s]\nk=1\n";
    WriteFileBytes(ini, before);
    struct Bad
    {
        const char *section, *key, *value;
    };
    // Each row would read back as something else if it were written: a line break in a value
    // starts a new line, here even a new section; "a=b" would split at the first equals sign;
    // "[x]" looks like a header and ";x" like a comment. Blank keys and empty or null section
    // names are refused as well.
    for (const Bad &bad : {Bad{"s", "k", "1\n[evil]"}, Bad{"s", "k", "1\r2"}, Bad{"s", "a=b", "1"}, Bad{"s", "  ", "1"},
                           Bad{"s", "[x]", "1"}, Bad{"s", ";x", "1"}, Bad{"s]", "k", "1"}, Bad{"a\nb", "k", "1"},
                           Bad{"", "k", "1"}, Bad{nullptr, "k", "1"}}) {
        // Cleared for every row, so that an EINVAL left by the previous one cannot pass for this
        // one's.
        SetLastError(0);
        EXPECT_FALSE(profile::WritePrivateProfileStringA(bad.section, bad.key, bad.value, ini.c_str()));
        EXPECT_EQ(GetLastError(), EINVAL);
    }
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "1", nullptr));
    // One comparison at the end covers all the refused writes, since none may have changed a byte.
    EXPECT_EQ(ReadFileBytes(ini), before);
}

TEST_F(PrivateProfile, ReadOnlyFileStaysByteForByteUnchanged)
{
    // Holds for root too: no write bit means read-only.
    const std::string before = "[frmMain]\nAppWidth=300\n";
    WriteFileBytes(ini, before);
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    struct stat was
    {};
    ASSERT_EQ(::stat(ini.c_str(), &was), 0);

    SetLastError(0);
    EXPECT_FALSE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    EXPECT_EQ(GetLastError(), EACCES);
    // Writing the value that is already stored fails too; an unchanged text does not turn a
    // read-only file into a success.
    EXPECT_FALSE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "300", ini.c_str()));

    struct stat now
    {};
    ASSERT_EQ(::stat(ini.c_str(), &now), 0);
    EXPECT_EQ(ReadFileBytes(ini), before);
    // Replacing by rename would give the path another inode even with equal bytes, which the
    // comparison of contents alone would miss.
    EXPECT_EQ(now.st_ino, was.st_ino) << "the file was replaced";
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(PrivateProfile, ReadOnlyFolderGetsNothing)
{
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    SetLastError(0);
    EXPECT_FALSE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    EXPECT_EQ(GetLastError(), EACCES);
    EXPECT_TRUE(folder.Entries().empty());
}

// The file's own mode would allow writing, but the folder takes no new file for the replacement.
// The write must then fail rather than fall back to overwriting in place.
TEST_F(PrivateProfile, WritableFileInReadOnlyFolderStaysUnchanged)
{
    const std::string before = "[frmMain]\r\nAppWidth=300\r\n";
    WriteFileBytes(ini, before);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    EXPECT_FALSE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "350", ini.c_str()));
    EXPECT_EQ(ReadFileBytes(ini), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(PrivateProfile, MissingFolderFails)
{
    const std::string path = folder.Path("no/such/quenlow.ini");
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "1", path.c_str()));
    // Reading through a missing folder is no error for the caller, who gets the default.
    EXPECT_EQ(Read("s", "k", "d", path), "d");
}

TEST_F(PrivateProfile, PermissionBitsAreKept)
{
    WriteFileBytes(ini, "[s]\nk=1\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);
    ASSERT_TRUE(profile::WritePrivateProfileStringA("s", "k", "2", ini.c_str()));
    // The replacement is a new file, so the old mode has to be carried over to it; 07777 strips
    // the file type from the mode.
    EXPECT_EQ(ModeOf(ini) & 07777, 0640u);

    // The mask can only be read by setting one, so it is set to 0 and put back at once, before the
    // new file is made. With a mask of 022 the new file is expected to have 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string fresh = folder.Path("fresh.ini");
    ASSERT_TRUE(profile::WritePrivateProfileStringA("s", "k", "2", fresh.c_str()));
    EXPECT_EQ(ModeOf(fresh) & 07777, 0666u & ~mask);
}

TEST_F(PrivateProfile, SymbolicLinkStaysAndItsTargetChanges)
{
    const std::string target = folder.Path("real.ini");
    WriteFileBytes(target, "[s]\nk=1\n");
    ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
    ASSERT_TRUE(profile::WritePrivateProfileStringA("s", "k", "2", ini.c_str()));
    // A rename onto the link's own path would have put a regular file here.
    EXPECT_TRUE(S_ISLNK(ModeOf(ini)));
    EXPECT_EQ(ReadFileBytes(target), "[s]\nk=2\n");
}

TEST_F(PrivateProfile, SpecialFilesNeitherHangNorGetReplaced)
{
    // A plain blocking open of a FIFO for reading waits until a writer comes, and here none does,
    // so a careless read would hang the test.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
    EXPECT_EQ(Read("s", "k", "d", ini), "d");
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "1", ini.c_str()));
    EXPECT_TRUE(S_ISFIFO(ModeOf(ini)));

    // A folder and a device that never reaches its end get the same answer as a missing file.
    EXPECT_EQ(Read("s", "k", "d", folder.Path()), "d");
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "1", folder.Path().c_str()));
    EXPECT_EQ(Read("s", "k", "d", "/dev/zero"), "d");
}

TEST_F(PrivateProfile, FileOverTheCapIsNeitherReadNorRewritten)
{
    const std::string head = "[s]\nk=1\n";
    WriteFileBytes(ini, head);
    // Grows the file with zero bytes to one past the limit. The section and key at its start stay
    // intact, so the default below comes from the size and not from a missing key.
    ASSERT_EQ(::truncate(ini.c_str(), static_cast<off_t>(maxProfileFileSize) + 1), 0);
    EXPECT_EQ(Read("s", "k", "d", ini), "d");
    SetLastError(0);
    EXPECT_FALSE(profile::WritePrivateProfileStringA("s", "k", "2", ini.c_str()));
    EXPECT_EQ(GetLastError(), EFBIG);
    struct stat st
    {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The refused write must not have cut the file to the part that could be parsed.
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), maxProfileFileSize + 1);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(PrivateProfile, MegabyteValueRoundTrips)
{
    const std::string big(1 << 20, 'v');
    ASSERT_TRUE(profile::WritePrivateProfileStringA("s", "k", big.c_str(), ini.c_str()));
    // One byte more than the value, for the NUL that the returned count leaves out.
    std::string buffer(big.size() + 1, '\0');
    EXPECT_EQ(
        profile::GetPrivateProfileStringA("s", "k", "", buffer.data(), static_cast<DWORD>(buffer.size()), ini.c_str()),
        big.size());
    EXPECT_EQ(buffer.substr(0, big.size()), big);
}
} // namespace
