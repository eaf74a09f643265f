// Pattern files whatever their names and whatever happens to them outside the
// program: a file another program changed is not written over without a
// question, names that are no valid UTF-8 or reach the system's limit open and
// save, and a file in a read-only folder is refused with the reason.
#include "support/PatternEditorFixture.h"
#include "support/ScratchFolder.h"
#include "ui/window/QuestionBox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the tests put on disk, and what a save writes once bit 7 of the first row is ticked. The
// period is read without its unit but written back as "5 ms", so a saved file differs from empty2
// in that line too.
const std::string empty2 = "Quenlow pattern 1\nperiod 5\n00000000\n00000000\n";
const std::string ticked2 = "Quenlow pattern 1\nperiod 5 ms\n10000000\n00000000\n";

class PatternFileNames : public PatternEditorFixture
{
protected:
    // The state folder and the question hook are in place before the base SetUp, so whatever it
    // starts already sees them. The file chooser belongs to frmMain and can be set only
    // afterwards.
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        SetQuestionHook([this](const QString &caption, const QString &text, const QStringList &buttons) {
            questions.push_back({caption, text, buttons});
            // The hook returns the index of the button whose caption equals answer, mnemonic mark
            // included, or -1 if there is none. It reads answer when the question comes, so a test
            // may change it between two saves.
            return static_cast<int>(buttons.indexOf(answer));
        });
        PatternEditorFixture::SetUp();
        // An empty name stands for a cancelled dialog.
        frmMain->choosePatternFile = [](bool, const QString &) { return QString(); };
    }
    void TearDown() override
    {
        PatternEditorFixture::TearDown();
        // The hook holds a pointer to this fixture, so it has to go before the fixture does; it
        // stays through the base TearDown to answer anything asked there.
        SetQuestionHook(nullptr);
        ::unsetenv("XDG_STATE_HOME");
    }

    // index counts pattern rows from zero, and the grid's heading rows are added to it. Tick(0, 7)
    // sets the first byte to 0x80, which a file shows as 10000000.
    static void Tick(int index, int bit)
    {
        Press(BoxCentre(ColumnOfBit(bit), index + frmMain->Grid->FixedRows()));
        Repaint();
    }
    // Goes through the Ctrl+S shortcut and not the handler, so the menu action is tested along
    // with the save.
    static void Save()
    {
        QTest::keyClick(frmMain->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        Repaint();
    }
    // The name shown for the open file; a star at its end means unsaved changes.
    static std::string Section() { return frmMain->lblPatternFile->accessibleName().toStdString(); }
    static void SetModified(const std::string &path, long seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    struct Question
    {
        QString caption;
        QString text;
        QStringList buttons;
    };
    ScratchFolder state;
    ScratchFolder files;
    QString answer = "Cancel";
    std::vector<Question> questions;
};

TEST_F(PatternFileNames, AFileChangedByAnotherProgramIsSavedOnlyWhenTheUserSaysSo)
{
    struct Case
    {
        const char *what;
        std::function<void(const std::string &path, const std::string &folder)> change;
    };
    const Case cases[] = {
        {"longer", [](const std::string &path, const std::string &) { WriteFileBytes(path, empty2 + "# theirs\n"); }},
        {"same size, later time",
         [](const std::string &path, const std::string &) {
             std::string theirs = empty2;
             // size() - 1 is the closing newline and size() - 2 the last digit, so the last row
             // becomes 00000001 and the length stays the same.
             theirs.replace(theirs.size() - 2, 1, "1");
             WriteFileBytes(path, theirs);
             SetModified(path, 2'000'000'000);
         }},
        {"replaced by a copy that kept size and time",
         [](const std::string &path, const std::string &folder) {
             WriteFileBytes(folder + "/copy", empty2);
             SetModified(folder + "/copy", 1'000'000'000);
             // The rename puts another file under the same name, with equal size and modification
             // time, so comparing those two alone would miss the change.
             ASSERT_EQ(::rename((folder + "/copy").c_str(), path.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        const std::string path = files.Path("rig.qpat");
        WriteFileBytes(path, empty2);
        SetModified(path, 1'000'000'000);
        ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(path)));
        Tick(0, 7);
        c.change(path, files.Path());
        // Kept so that a cancelled save can be shown to have left the other program's bytes alone.
        const std::string theirs = ReadFileBytes(path);

        questions.clear();
        answer = "Cancel";
        Save();
        ASSERT_EQ(questions.size(), 1u) << c.what;
        EXPECT_EQ(questions[0].text, "rig.qpat has been changed by another program. Save anyway?");
        EXPECT_EQ(questions[0].buttons, QStringList({"&Save", "Cancel"}));
        EXPECT_EQ(ReadFileBytes(path), theirs) << c.what;
        EXPECT_EQ(Section(), "rig.qpat*");

        answer = "&Save";
        Save();
        EXPECT_EQ(questions.size(), 2u);
        // Agreeing replaces the file with the window's pattern; nothing of the other program's
        // text is merged in.
        EXPECT_EQ(ReadFileBytes(path), ticked2) << c.what;
        EXPECT_EQ(Section(), "rig.qpat");

        // The save has to remember the file it just wrote as the known one, or this next save
        // would ask about the program's own change.
        Tick(1, 0);
        Save();
        EXPECT_EQ(questions.size(), 2u) << "our own save is no other program's change";
        EXPECT_EQ(ReadFileBytes(path), "Quenlow pattern 1\nperiod 5 ms\n10000000\n00000001\n");
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PatternFileNames, AFileRemovedMeanwhileIsSavedAgainWithoutAQuestion)
{
    const std::string path = files.Path("gone.qpat");
    WriteFileBytes(path, empty2);
    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(path)));
    Tick(0, 7);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    Save();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(ReadFileBytes(path), ticked2);
}

// Names as the system keeps them: bytes that are no UTF-8, and the longest a
// folder entry may be, open from the command line and the recent list and save
// in place, leaving nothing else in the folder.
TEST_F(PatternFileNames, NamesOfAnyBytesAndAnyLengthOpenAndSave)
{
    // With the extension the long names come to 233, 250, 252 and 255 bytes. A save puts a new
    // file in place of the old one, so a temporary name made by adding to the longest of these
    // would be refused by the system.
    const std::string names[] = {
        "caf\xE9-latin1.qpat",
        "\xFF\xFE\x80.qpat",
        std::string(228, 'n') + ".qpat",
        std::string(245, 'n') + ".qpat",
        std::string(247, '\x80') + ".qpat", // no character starts anywhere in it
        std::string(250, 'l') + ".qpat",    // 255 bytes, the longest name a folder holds
    };
    for (const std::string &name : names) {
        // A fresh folder for each name, so the list of entries below also proves that no temporary
        // file stays behind.
        ScratchFolder folder;
        const std::string path = folder.Path(name);
        WriteFileBytes(path, empty2);
        // The path goes in as raw bytes, because turning it into a QString would replace those
        // that are not valid UTF-8.
        frmMain->StartWith(path);
        ASSERT_EQ(frmMain->document.FileName(), path) << name.size() << " bytes";
        ASSERT_TRUE(recorder.boxes.empty()) << recorder.boxes[0].text;
        Tick(0, 7);
        Save();
        EXPECT_TRUE(recorder.boxes.empty()) << name.size() << " bytes";
        EXPECT_EQ(ReadFileBytes(path), ticked2) << name.size() << " bytes";
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});

        // New lets go of the file, so the name seen after the trigger can only come from the
        // recent list.
        frmMain->actFileNewExecute(nullptr);
        ASSERT_EQ(frmMain->recentFiles.entries.front(), path);
        frmMain->miFileRecent->actions().front()->trigger();
        EXPECT_EQ(frmMain->document.FileName(), path) << "opened again from the recent list";
        EXPECT_EQ(frmMain->pattern(), (std::vector<std::uint8_t>{0x80, 0x00}));
    }
}

// A name given relative to the working folder is kept as the absolute name of
// the same bytes, whether or not it is text.
TEST_F(PatternFileNames, RelativeNamesBecomeAbsoluteBytes)
{
    char previous[4096];
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(files.Path().c_str()), 0);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    for (const std::string name : {"plain.qpat", "\xFF.qpat"}) {
        WriteFileBytes(files.Path("sub/" + name), empty2);
        // The dots have to be resolved too: ./sub/../sub/plain.qpat is kept as the scratch
        // folder's path followed by sub/plain.qpat.
        frmMain->StartWith("./sub/../sub/" + name);
        EXPECT_EQ(frmMain->document.FileName(), files.Path("sub/" + name));
        EXPECT_EQ(frmMain->recentFiles.lastFolder, files.Path("sub"));
    }
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PatternFileNames, AWritableFileInAReadOnlyFolderIsRefusedWithTheReason)
{
    const std::string path = files.Path("locked/p.qpat");
    ASSERT_EQ(::mkdir(files.Path("locked").c_str(), 0755), 0);
    WriteFileBytes(path, empty2);
    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(path)));
    // The file stays writable, but a save needs to create a new file beside it, which mode 0555
    // forbids. Permission bits do not hold back root, so the test needs an ordinary user.
    ASSERT_EQ(::chmod(files.Path("locked").c_str(), 0555), 0);
    Tick(0, 7);
    Save();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not save pattern file");
    EXPECT_EQ(recorder.boxes[0].text, "\"" + path +
                                          "\"\nits folder may not be written: a save puts a new file in place of "
                                          "the old one, so that a save cut short never leaves half a file");
    EXPECT_EQ(ReadFileBytes(path), empty2);
    EXPECT_EQ(Section(), "p.qpat*");

    recorder.boxes.clear();
    ASSERT_EQ(::chmod(files.Path("locked").c_str(), 0755), 0);
    // Now the other way round. Replacing a file by rename needs only a writable folder, so this
    // refusal shows that the file's own permission is respected as well.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Save();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "\"" + path + "\"\nPermission denied") << "a read-only file is the file's fault";
    EXPECT_EQ(ReadFileBytes(path), empty2);
}

} // namespace
