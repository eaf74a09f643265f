// Where the settings and the log go on Windows: beside the executable, or in
// %LOCALAPPDATA%\Quenlow where that folder cannot be written.
#include "platform/files/ModulePath.h"
#include "platform/files/UserFiles.h"
#include "platform/files/WriteAccess.h"

#include "support/ScratchFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for as long as it lives.
class ScopedVariable
{
public:
    // Remembers the value in force before setting the new one, so scopes that nest or follow one
    // another each put back what they found.
    ScopedVariable(const char *name, const std::optional<std::string> &value) : name(name)
    {
        // The text getenv returns can change or vanish once the variable is set again, so it is
        // copied into a string before SetTo runs.
        if (const char *old = std::getenv(name))
            previous = old;
        SetTo(value);
    }
    ~ScopedVariable() { SetTo(previous); }

private:
    void SetTo(const std::optional<std::string> &value)
    {
        // getenv reads the C runtime's copy of the environment and GetEnvironmentVariable the
        // process's own, so both are set and either kind of reader sees the change. For _putenv_s
        // an empty value means removal, which is how std::nullopt unsets the variable there; the
        // system call takes a null pointer for the same.
        _putenv_s(name.c_str(), value ? value->c_str() : "");
        SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
    }
    std::string name;
    // Empty when the variable was not set before, so that the destructor removes it rather than
    // leaving a value behind.
    std::optional<std::string> previous;
};

// Brings a path to one kind of separator, since the tests compare paths as plain text. It works on
// its own copy, so the caller's string stays as it was.
std::string Backslashed(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

TEST(UserFilesWin, ExtensionIsChangedOnWindowsPaths)
{
    struct Case
    {
        const char *path, *expected;
    };
    // A dot counts as the start of an extension only within the last part of the path:
    // C:\dir.d\quenlow gains .ini and is not cut at "dir". Backslash, slash and the drive's colon
    // must each end that search.
    for (const Case &c : {Case{"C:\\Programs\\quenlow.exe", "C:\\Programs\\quenlow.ini"},
                          Case{"C:\\dir.d\\quenlow", "C:\\dir.d\\quenlow.ini"}, Case{"C:quenlow", "C:quenlow.ini"},
                          Case{"C:/a.b/quenlow.exe", "C:/a.b/quenlow.ini"}})
        EXPECT_EQ(ChangeFileExt(c.path, ".ini"), c.expected) << c.path;
    const std::string exe = ModuleFileName();
    // Stops the test on a shorter name, where size() - 4 would wrap round to a huge unsigned
    // number and substr would throw.
    ASSERT_GE(exe.size(), 4u);
    EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
    EXPECT_EQ(ModuleFileNameWithExtension(".log"), exe.substr(0, exe.size() - 4) + ".log");
}

TEST(UserFilesWin, AWritableFolderKeepsBothFilesBesideTheExecutable)
{
    ScratchFolder folder;
    // The folder is only named here and not made, so the empty listing at the end also shows that
    // nothing created it.
    const ScopedVariable local("LOCALAPPDATA", folder.Path("local"));
    const std::string exe = Backslashed(folder.Path("quenlow.exe"));
    // Drops the four characters of ".exe" and adds the new extension: quenlow.exe gives
    // quenlow.ini.
    const std::string ini = exe.substr(0, exe.size() - 4) + ".ini";
    EXPECT_EQ(UserFileToWrite(exe, ".ini", UserFolder::Config), ini);
    EXPECT_EQ(UserFileToRead(exe, ".ini", UserFolder::Config), ini);
    PrepareUserFile(exe, ".ini", UserFolder::Config);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{}); // nothing made
}

TEST(UserFilesWin, AFolderThatCannotBeWrittenFallsBackToLocalAppData)
{
    ScratchFolder folder;
    const std::string local = Backslashed(folder.Path("local"));
    ASSERT_TRUE(CreateDirectoryA(local.c_str(), nullptr));
    const ScopedVariable variable("LOCALAPPDATA", local);
    // No file can be made in a folder that is not there.
    const std::string exe = Backslashed(folder.Path("gone\\quenlow.exe"));
    // The second round finds the Quenlow folder already made by the first, so PrepareUserFile must
    // also accept an existing one. Its .log file is still missing then, so reading again starts
    // beside the executable.
    for (const UserFolder kind : {UserFolder::Config, UserFolder::State}) {
        const std::string extension = kind == UserFolder::Config ? ".ini" : ".log";
        const std::string expected = local + "\\Quenlow\\quenlow" + extension;
        EXPECT_EQ(UserFileToWrite(exe, extension, kind), expected);
        // Until the per-user copy exists, reading looks beside the executable.
        EXPECT_EQ(UserFileToRead(exe, extension, kind), Backslashed(folder.Path("gone\\quenlow")) + extension);
        // This has to come before WriteFileBytes below, because opening a file for writing does
        // not create its folder.
        PrepareUserFile(exe, extension, kind);
        const DWORD attributes = GetFileAttributesA((local + "\\Quenlow").c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so without this check a missing folder would
        // pass the directory test that follows.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        WriteFileBytes(expected, "x");
        EXPECT_EQ(UserFileToRead(exe, extension, kind), expected);
    }
    EXPECT_EQ(UserFolderFile(UserFolder::State, "recovery.qpat", false), local + "\\Quenlow\\recovery.qpat");
}

TEST(UserFilesWin, WithoutLocalAppDataTheFilesStayBesideTheExecutable)
{
    ScratchFolder folder;
    const ScopedVariable variable("LOCALAPPDATA", std::nullopt);
    const std::string exe = Backslashed(folder.Path("gone\\quenlow.exe"));
    EXPECT_EQ(UserFileToWrite(exe, ".ini", UserFolder::Config), Backslashed(folder.Path("gone\\quenlow.ini")));
    // This call is given no executable path to fall back on, so without LOCALAPPDATA the answer is
    // an empty string.
    EXPECT_EQ(UserFolderFile(UserFolder::State, "recovery.qpat", true), "");
}

TEST(UserFilesWin, WriteAccessFollowsTheReadOnlyAttributeAndTheSystem)
{
    ScratchFolder folder;
    const std::string file = folder.Path("settings.ini");
    WriteFileBytes(file, "x");
    EXPECT_TRUE(MayWrite(file.c_str()));
    EXPECT_TRUE(MayWrite(folder.Path().c_str()));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // Cleared first, so that the EACCES seen afterwards must come from this call and not from an
    // earlier one.
    errno = 0;
    EXPECT_FALSE(MayWrite(file.c_str()));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(MayWrite(folder.Path("missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
    // The probe leaves nothing behind.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"settings.ini"});
}

} // namespace
