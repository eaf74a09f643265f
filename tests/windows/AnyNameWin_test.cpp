// File names outside the ANSI code page (Wine's and a Western Windows' is
// 1252): with the manifest quenlow.exe carries, which this suite carries too,
// UTF-8 is the process code page and the engine's files - a pattern file, the
// INI, the log, the per-user folder - get exactly the names given, checked
// through the system's wide-character calls.
#include "log/Log.h"
#include "platform/files/UserFiles.h"
#include "platform/profile/AtomicFile.h"
#include "platform/profile/PrivateProfile.h"

#include "support/ScratchFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

std::wstring Wide(const std::string &utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

// Whether the file or folder exists under exactly this name, asked in UTF-16.
bool ExistsAsNamed(const std::string &utf8)
{
    return GetFileAttributesW(Wide(utf8).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class AnyNameWin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 65001u) << "the manifest did not make UTF-8 the process code page";
        // Cyrillic, Greek and a German letter outside no single ANSI code page together.
        folder = scratch.Path("Größe тест Ω");
        ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
    }
    ScratchFolder scratch;
    std::string folder;
};

TEST_F(AnyNameWin, PatternFileIsWrittenAndReadUnderItsName)
{
    const std::string path = folder + "\\тест.qpat";
    const std::string content = "Quenlow pattern 1\nperiod 20 ms\n10000001\n";
    ASSERT_TRUE(ReplaceFileContents(path, content));
    EXPECT_TRUE(ExistsAsNamed(path));
    std::string read;
    ASSERT_EQ(ReadRegularFile(path, 1024, read), FileReadResult::Read);
    EXPECT_EQ(read, content);
    // Replaced in place: still one file of that name, nothing beside it.
    ASSERT_TRUE(ReplaceFileContents(path, "x"));
    ASSERT_EQ(ReadRegularFile(path, 1024, read), FileReadResult::Read);
    EXPECT_EQ(read, "x");
    EXPECT_EQ(ReadRegularFile(folder + "\\новый.qpat", 1024, read), FileReadResult::Missing);
}

TEST_F(AnyNameWin, IniAndLogBesideAnExecutableInSuchAFolder)
{
    const std::string program = folder + "\\quenlow.exe";
    const std::string ini = UserFileToWrite(program, ".ini", UserFolder::Config);
    EXPECT_EQ(ini, folder + "\\quenlow.ini") << "the INI left the executable's folder";
    ASSERT_TRUE(profile::WritePrivateProfileStringA("frmMain", "AppWidth", "800", ini.c_str()));
    EXPECT_TRUE(ExistsAsNamed(ini));
    char value[16] = {};
    profile::GetPrivateProfileStringA("frmMain", "AppWidth", "", value, sizeof value, ini.c_str());
    EXPECT_STREQ(value, "800");

    const std::string log = UserFileToWrite(program, ".log", UserFolder::State);
    EXPECT_EQ(log, folder + "\\quenlow.log");
    CLog *instance = CSingleton<CLog>::Instance();
    ASSERT_EQ(instance->SetLogFile(log), 0);
    instance->Write("Could not open \"%s\"", (folder + "\\тест.qpat").c_str());
    CSingleton<CLog>::Release();
    ASSERT_TRUE(ExistsAsNamed(log));
    const std::string bytes = ReadFileBytes(log);
    EXPECT_NE(bytes.find("Größe тест Ω\\тест.qpat\"\r\n"), std::string::npos) << bytes;
}

TEST_F(AnyNameWin, PerUserFolderOfAUserNamedInCyrillic)
{
    // As Windows gives it: the environment holds UTF-16; the C run-time's copy
    // is made through the process code page.
    const std::string local = folder + "\\Пользователь\\AppData\\Local";
    for (const std::string &part : {folder + "\\Пользователь", folder + "\\Пользователь\\AppData", local})
        ASSERT_TRUE(CreateDirectoryW(Wide(part).c_str(), nullptr)) << part;
    ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", Wide(local).c_str()), 0);
    const std::string file = UserFolderFile(UserFolder::State, "recovery.qpat", true);
    EXPECT_EQ(file, local + "\\Quenlow\\recovery.qpat");
    EXPECT_TRUE(ExistsAsNamed(local + "\\Quenlow"));
    ASSERT_TRUE(ReplaceFileContents(file, "Quenlow pattern 1\n"));
    EXPECT_TRUE(ExistsAsNamed(file));
}

} // namespace
