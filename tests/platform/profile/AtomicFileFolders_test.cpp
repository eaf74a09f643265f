// Where a replacement can be made: the folder that holds the file (a symbolic
// link's target) must take a new file. A file whose name is no UTF-8 is
// replaced under the very same bytes.
#include "platform/profile/AtomicFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a writable and a locked folder with links across them, then puts the same path to
// FolderMayBeWritten and ReplaceFileContents and compares both answers with a table. A second test
// replaces a file named by raw bytes and checks the folder listing afterwards.
TEST(AtomicFileFolders, AReadOnlyFolderIsToldFromAReadOnlyFile)
{
    ScratchFolder folder;
    ASSERT_EQ(::mkdir(folder.Path("open").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.Path("locked").c_str(), 0755), 0);
    WriteFileBytes(folder.Path("open/file"), "old");
    WriteFileBytes(folder.Path("locked/file"), "old");
    ASSERT_EQ(::symlink(folder.Path("open/file").c_str(), folder.Path("locked/link").c_str()), 0);
    ASSERT_EQ(::symlink(folder.Path("locked/file").c_str(), folder.Path("open/link").c_str()), 0);
    ASSERT_EQ(::chmod(folder.Path("open/file").c_str(), 0444), 0);
    // The modes are taken away last, because an ordinary user could not make the files and links
    // above in a folder of mode 0555.
    ASSERT_EQ(::chmod(folder.Path("locked").c_str(), 0555), 0);

    struct Case
    {
        const char *name;
        bool folderWritable;
        bool replaced;
    };
    // The link's target decides, not the place of the link: locked/link leads to open/file, so its
    // folder counts as writable, yet the replacement fails because that file has mode 0444. For
    // open/link both answers are false.
    const Case cases[] = {
        {"open/file", true, false},   {"open/new", true, true},     {"locked/file", false, false},
        {"locked/new", false, false}, {"locked/link", true, false}, {"open/link", false, false},
        {"gone/file", false, false},
    };
    for (const Case &c : cases) {
        const std::string path = folder.Path(c.name);
        EXPECT_EQ(FolderMayBeWritten(path), c.folderWritable) << c.name;
        EXPECT_EQ(ReplaceFileContents(path, "new"), c.replaced) << c.name;
    }
    EXPECT_EQ(ReadFileBytes(folder.Path("locked/file")), "old");
    EXPECT_EQ(ReadFileBytes(folder.Path("open/file")), "old") << "the file itself is read-only";
}

TEST(AtomicFileFolders, NamesAreBytes)
{
    ScratchFolder folder;
    const std::string name = "\xFF\xFE-\xE9t\xE9.qpat";
    WriteFileBytes(folder.Path(name), "old");
    ASSERT_TRUE(ReplaceFileContents(folder.Path(name), "new"));
    std::string text;
    ASSERT_EQ(ReadRegularFile(folder.Path(name), 100, text), FileReadResult::Read);
    EXPECT_EQ(text, "new");
    // A single entry with the same bytes shows that no temporary file stayed behind.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
}

} // namespace
