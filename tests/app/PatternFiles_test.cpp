// Pattern files in the main window as a person uses them: Open and Save through
// the File menu's handlers, the unsaved-changes question (answered by a hook),
// undo and redo, the recent files and a dropped file (the recovery file is
// Recovery_test's). Every bad file leaves the pattern as it was.
#include "platform/files/ModulePath.h"
#include "rig/PatternSteps.h"
#include "support/FifoSink.h"
#include "support/PatternEditorFixture.h"
#include "support/ScratchFolder.h"
#include "ui/window/QuestionBox.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records each question and each file dialog, and answers them from answer and chosen, so a test
// plays the user by setting these two before it acts. State and pattern files have separate
// scratch folders, which keeps the program's own files out of the listings of files.
class PatternFiles : public PatternEditorFixture
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        SetQuestionHook([this](const QString &, const QString &text, const QStringList &buttons) {
            questions.push_back(text.toStdString());
            const int index = static_cast<int>(buttons.indexOf(answer));
            return index;
        });
        PatternEditorFixture::SetUp();
        // Comes after the base SetUp because the chooser is a member of frmMain.
        AnswerDialogs();
    }
    void AnswerDialogs()
    {
        frmMain->choosePatternFile = [this](bool saving, const QString &folder) {
            // Notes whether the dialog was for saving and the folder it would start in, then
            // returns chosen, where an empty string means the user cancelled.
            dialogs.push_back({saving, folder.toStdString()});
            return QString::fromStdString(chosen);
        };
    }
    // The next start of the program, with the files the last one left.
    void Restart()
    {
        // The old windows must be gone before the new ones are built. Assigning alone would
        // construct the new set first, with both alive at once behind the same global form
        // pointers.
        windows.reset();
        windows = std::make_unique<ApplicationWindows>();
        // The new frmMain has a chooser of its own, so the answers have to be installed again.
        AnswerDialogs();
        ShowMain();
    }
    void TearDown() override
    {
        PatternEditorFixture::TearDown();
        SetQuestionHook(nullptr);
        ::unsetenv("XDG_STATE_HOME");
    }

    // Returns the full path, so that a file can be written and opened in one expression.
    std::string Write(const std::string &name, const std::string &text)
    {
        WriteFileBytes(files.Path(name), text);
        return files.Path(name);
    }
    static QString Section() { return frmMain->lblPatternFile->accessibleName(); }
    // Ticks bit `bit` of data row `row` with the mouse, as a person does.
    static void Tick(int row, int bit)
    {
        // Grid row 0 is the heading, so pattern row 0 is grid row 1.
        Press(BoxCentre(ColumnOfBit(bit), row + 1));
        Repaint();
    }
    // What a user can see of the document, compared as one value so that a test notices a change
    // in a part it did not think of. rowCount includes the heading: a pattern of three bytes gives
    // 4.
    struct Shown
    {
        int rowCount;
        std::vector<std::uint8_t> bytes;
        QString rows;
        QString period;
        QString section;
        bool operator==(const Shown &) const = default;
    };
    // The pattern as the window shows it, with every ticked box read back from the grid.
    static Shown Now()
    {
        // Pending painting is finished first, so the values belong to the same state as the boxes
        // on the screen.
        Repaint();
        return {frmMain->Grid->RowCount(), Pattern(), frmMain->edRowsCount->text(), frmMain->edStepPeriod->text(),
                Section()};
    }
    // Rebuilds the bytes from the ticks in the grid and not from the stored pattern, so a grid
    // that was not redrawn shows up as a difference. Boxes ticked for bits 7 and 0 give 0x80 |
    // 0x01 = 0x81.
    static std::vector<std::uint8_t> BytesFromBoxes()
    {
        std::vector<std::uint8_t> bytes;
        for (int row = 1; row < frmMain->Grid->RowCount(); ++row) {
            std::uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (BoxTicked(ColumnOfBit(bit), row))
                    byte |= static_cast<std::uint8_t>(1u << bit);
            bytes.push_back(byte);
        }
        return bytes;
    }

    ScratchFolder state;
    ScratchFolder files;
    QString answer = "Cancel";
    std::vector<std::string> questions;
    std::string chosen;
    std::vector<std::pair<bool, std::string>> dialogs;
};

TEST_F(PatternFiles, OpenReplacesRowsBytesAndBothFields)
{
    const std::string path =
        Write("relay.qpat", "Quenlow pattern 1\n# rig\nperiod 40 ms\n10000000\n00000001\n00001111\n");
    EXPECT_EQ(Section(), "untitled");
    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(path)));
    // The leftmost digit is bit 7: 10000000 is 0x80, 00000001 is 0x01 and 00001111 is 0x0F. The
    // line beginning with # adds no row.
    const std::vector<std::uint8_t> expected = {0x80, 0x01, 0x0F};
    EXPECT_EQ(Now(), (Shown{4, expected, "3", "40", "relay.qpat"}));
    EXPECT_EQ(BytesFromBoxes(), expected);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(frmMain->windowTitle(), "Orvanel");
    EXPECT_EQ(frmMain->recentFiles.entries, std::vector<std::string>{path});
    EXPECT_EQ(frmMain->recentFiles.lastFolder, files.Path());
}

// A running player goes on with the opened pattern from its first byte, and an
// undone "Apply" reaches the port at the next steps.
TEST_F(PatternFiles, APlayingPatternIsReplacedFromItsFirstByte)
{
    // Declared before the mapping that uses its path, so it is also destroyed after it.
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    // The first pattern plays 0x11, 0x22 and 0x33, the second 0xA1 to 0xA4, so comparing a byte
    // with 0xA0 tells which pattern it came from.
    ASSERT_TRUE(frmMain->OpenPatternFile(
        QString::fromStdString(Write("a.qpat", "Quenlow pattern 1\nperiod 2\n00010001\n00100010\n00110011\n"))));
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    ASSERT_GE(sink.WaitFor(10, 5000).size(), 10u);

    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(
        Write("b.qpat", "Quenlow pattern 1\nperiod 2\n10100001\n10100010\n10100011\n10100100\n"))));
    // WaitFor(0, 0) gives what has arrived so far without waiting, and the outer call waits for 40
    // bytes more. The result still begins with bytes of the old pattern.
    std::vector<unsigned char> got = sink.WaitFor(sink.WaitFor(0, 0).size() + 40, 5000);
    const auto first = std::find_if(got.begin(), got.end(), [](unsigned char b) { return b >= 0xA0; });
    // Stops the test here if fewer than eight new bytes came, because the range built next would
    // run past the end.
    ASSERT_GE(got.end() - first, 8);
    // Two full rounds: they show that play begins at the first byte, wherever the old pattern had
    // got to, and that it wraps after the fourth.
    EXPECT_EQ(std::vector<unsigned char>(first, first + 8),
              (std::vector<unsigned char>{0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_TRUE(std::all_of(first, got.end(), [](unsigned char b) { return b >= 0xA0; })) << "no old byte after";

    // The count stays at four, but Apply also clears the rows, so the player sends zeros until the
    // undo brings the bytes back.
    Apply("4");
    sink.WaitFor(sink.WaitFor(0, 0).size() + 10, 5000);
    frmMain->actEditUndo->trigger();
    got = sink.WaitFor(sink.WaitFor(0, 0).size() + 20, 5000);
    // Only the last 8 bytes are judged, since the earlier ones of this wait may have been sent
    // before the undo took effect.
    EXPECT_TRUE(std::all_of(got.end() - 8, got.end(), [](unsigned char b) { return b >= 0xA1 && b <= 0xA4; }));
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
}

TEST_F(PatternFiles, AFileThatCannotBeReadChangesNothing)
{
    // A ticked box and a period of 25 make the state differ from a new document, so a reset to the
    // defaults would be noticed too.
    Tick(0, 7);
    frmMain->edStepPeriod->setText("25");
    const Shown before = Now();
    ASSERT_EQ(before.bytes[0], 0x80);

    ::mkdir(files.Path("folder.qpat").c_str(), 0755);
    ::mkfifo(files.Path("fifo.qpat").c_str(), 0644);
    Write("huge.qpat", "");
    // Truncating upwards gives a file of 33 MiB, just over the 32 MiB limit, without writing the
    // data.
    ASSERT_EQ(::truncate(files.Path("huge.qpat").c_str(), 33 * 1024 * 1024), 0);
    struct Case
    {
        std::string path;
        std::string what;
    };
    const Case cases[] = {
        {files.Path("missing.qpat"), "No such file or directory"},
        {files.Path("folder.qpat"), "Is a directory"},
        {files.Path("fifo.qpat"), "not a regular file"},
        {files.Path("huge.qpat"), "File too large (pattern files are read up to 32 MiB)"},
        {Write("ini.qpat", "[frmMain]\nAppWidth=300\n"),
         "line 1: not a Quenlow pattern file (it must begin with \"Quenlow pattern 1\")"},
        {Write("row.qpat", "Quenlow pattern 1\nperiod 5\n00000000\n1010x010\n"),
         "line 4: \"1010x010\" is not eight 0/1 digits"},
        {Write("period.qpat", "Quenlow pattern 1\nperiod 0\n00000000\n"),
         "line 2: \"period 0\" is not a period of 1 to 1000000 ms"},
        {Write("empty.qpat", "Quenlow pattern 1\nperiod 5\n"), "no rows"},
        {Write("binary.qpat", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         "line 1: not a Quenlow pattern file (it must begin with \"Quenlow pattern 1\")"},
    };
    for (const Case &c : cases) {
        recorder.boxes.clear();
        EXPECT_FALSE(frmMain->OpenPatternFile(QString::fromStdString(c.path))) << c.path;
        ASSERT_EQ(recorder.boxes.size(), 1u) << c.path;
        EXPECT_EQ(recorder.boxes[0].caption, "Could not open pattern file");
        EXPECT_EQ(recorder.boxes[0].text, "\"" + c.path + "\"\n" + c.what);
        EXPECT_EQ(recorder.boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(Now(), before) << c.path;
        // Opening the file and then undoing that would also restore the view, but it would leave
        // something to redo.
        EXPECT_FALSE(frmMain->document.history.CanRedo());
    }
    EXPECT_TRUE(frmMain->recentFiles.entries.empty());
}

TEST_F(PatternFiles, SaveAsWritesTheFileAndSaveKeepsItsPermissions)
{
    Tick(0, 7);
    Tick(1, 0);
    frmMain->edStepPeriod->setText("40");
    EXPECT_EQ(Section(), "untitled*");
    chosen = files.Path("saved.qpat");
    ASSERT_TRUE(frmMain->actFileSaveExecute(nullptr)) << "untitled: Save asks for a name";
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].first);
    // Twenty rows in all, the count of a new pattern: the two ticked ones and 18 of zeros.
    const std::string written = "Quenlow pattern 1\nperiod 40 ms\n10000000\n00000001\n" + [] {
        std::string rest;
        for (int i = 0; i < 18; ++i)
            rest += "00000000\n";
        return rest;
    }();
    EXPECT_EQ(ReadFileBytes(chosen), written);
    EXPECT_EQ(Section(), "saved.qpat");

    // A save puts a new file in place of the old one, so the mode has to be carried over on
    // purpose; 0640 is unlikely to come about by default.
    ASSERT_EQ(::chmod(chosen.c_str(), 0640), 0);
    Tick(2, 1);
    EXPECT_EQ(Section(), "saved.qpat*");
    ASSERT_TRUE(frmMain->actFileSaveExecute(nullptr));
    EXPECT_EQ(dialogs.size(), 1u) << "a named pattern saves without a dialog";
    // The word struct is needed because stat is also the name of a function.
    struct stat st
    {};
    ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadFileBytes(chosen).find("10000000\n00000001\n00000010\n"), std::string::npos);
    EXPECT_EQ(Section(), "saved.qpat");
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(PatternFiles, AFailedSaveShowsOneBoxAndStaysUnsaved)
{
    Tick(0, 3);
    // Created without write permission, so no new file can be made in it. This holds for an
    // ordinary user, not for root.
    ASSERT_EQ(::mkdir(files.Path("locked").c_str(), 0555), 0);
    const std::string path = files.Path("locked/p.qpat");
    EXPECT_FALSE(frmMain->SavePatternFile(QString::fromStdString(path)));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Could not save pattern file");
    EXPECT_EQ(recorder.boxes[0].text, "\"" + path +
                                          "\"\nits folder may not be written: a save puts a new file in place of "
                                          "the old one, so that a save cut short never leaves half a file");
    EXPECT_EQ(Section(), "untitled*");
    // The failed attempt must leave no partial or temporary file, in the parent folder either.
    EXPECT_EQ(files.Entries(), std::vector<std::string>{"locked"});

    recorder.boxes.clear();
    // The field accepts 0, but a file with that period could not be opened again, so the save
    // refuses it and quotes the text of the field.
    frmMain->edStepPeriod->setText("0");
    EXPECT_FALSE(frmMain->SavePatternFile(QString::fromStdString(files.Path("p.qpat"))));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "\"" + files.Path("p.qpat") + "\"\nthe step period \"0\" is not 1 to 1000000 ms");
}

TEST_F(PatternFiles, UndoAndRedoTicksApplyOpenAndNew)
{
    Tick(0, 7);
    Tick(2, 0);
    const Shown ticked = Now();
    Apply("5");
    Repaint();
    // Apply sets the new count and clears the bytes as well, so its undo has to restore both.
    EXPECT_EQ(Now().bytes, std::vector<std::uint8_t>(5, 0));

    frmMain->actEditUndo->trigger();
    EXPECT_EQ(Now(), ticked) << "undoing Apply gives back the rows and the bytes";
    EXPECT_EQ(BytesFromBoxes(), ticked.bytes);
    frmMain->actEditRedo->trigger();
    EXPECT_EQ(Now().bytes, std::vector<std::uint8_t>(5, 0));
    frmMain->actEditUndo->trigger();

    // The history now holds two ticks before Apply. This second undo in a row takes back the later
    // one, on row 2, and leaves the 0x80 of row 0.
    frmMain->actEditUndo->trigger();
    EXPECT_EQ(Now().bytes[2], 0) << "the tick of row 2 undone";
    EXPECT_EQ(Now().bytes[0], 0x80);

    const std::string path = Write("a.qpat", "Quenlow pattern 1\nperiod 7\n11111111\n");
    answer = "&Discard";
    // chosen is still empty, so the dialog counts as cancelled. Answering Discard must not drop
    // the work by itself: the pattern goes only when another file is really opened.
    frmMain->actFileOpenExecute(nullptr);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Now().bytes[0], 0x80) << "the dialog cancelled: nothing opened";
    chosen = path;
    frmMain->actFileOpenExecute(nullptr);
    // Asked a second time, because the cancelled dialog left the changes unsaved.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Save changes to untitled?");
    EXPECT_EQ(Now(), (Shown{2, {0xFF}, "1", "7", "a.qpat"}));
    // An open starts a new document: undo does not bring back the rows before
    // it, which Save would then write under this file's name.
    EXPECT_FALSE(frmMain->actEditUndo->isEnabled());
    // A disabled QAction ignores trigger(), so nothing may change.
    frmMain->actEditUndo->trigger();
    EXPECT_EQ(Now(), (Shown{2, {0xFF}, "1", "7", "a.qpat"}));

    frmMain->actFileNewExecute(nullptr);
    // The values of a new document: 20 empty rows and the heading make 21, with a period of 500.
    EXPECT_EQ(Now(), (Shown{21, std::vector<std::uint8_t>(20, 0), "20", "500", "untitled"}));
    EXPECT_FALSE(frmMain->actEditUndo->isEnabled()) << "New starts a new document too";
}

TEST_F(PatternFiles, UndoHistoryIsBounded)
{
    // Goes 10 past the limit by toggling the eight boxes of one row in turn. Each click is an
    // entry of its own, even where it takes back an earlier tick, and the count must stop at the
    // limit.
    for (int i = 0; i < PatternUndoLimit + 10; ++i)
        Tick(0, i % 8);
    EXPECT_EQ(frmMain->document.history.Count(), PatternUndoLimit);
}

TEST_F(PatternFiles, ClosingWithUnsavedWorkAsksFirst)
{
    Tick(0, 1);
    const std::string ini = ModuleFileNameWithExtension(".ini");
    answer = "Cancel";
    EXPECT_FALSE(frmMain->close());
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(questions, std::vector<std::string>{"Save changes to untitled?"});
    // Settings are written only once the close is certain, after the question has been answered.
    EXPECT_EQ(ReadFileBytes(ini), "") << "a cancelled close saves no settings";
    EXPECT_EQ(Now().bytes[0], 0x02);

    answer = "&Save";
    // Save on an untitled pattern leads to the name dialog, and cancelling that must cancel the
    // close too, or the work would be lost.
    chosen = "";
    EXPECT_FALSE(frmMain->close()) << "a Save As cancelled in its dialog keeps the window";

    answer = "&Discard";
    EXPECT_TRUE(frmMain->close());
    EXPECT_NE(ReadFileBytes(ini), "");
    EXPECT_EQ(ReadFileBytes(ini).find("[Files]"), std::string::npos) << "no recent files, no section";
}

TEST_F(PatternFiles, RecentFilesAreNewestFirstBoundedAndDropGoneFiles)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(Write("p" + std::to_string(i) + ".qpat", "Quenlow pattern 1\nperiod 5\n00000001\n"));
        ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(paths.back())));
    }
    // After ten files the list runs from p9 down to p2, with p0 and p1 pushed out by the limit of
    // eight. Opening p5 again moves it to the front instead of listing it twice: 5, 9, 8, 7, 6, 4,
    // 3, 2.
    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(paths[5])));
    const std::vector<std::string> expected = {paths[5], paths[9], paths[8], paths[7],
                                               paths[6], paths[4], paths[3], paths[2]};
    EXPECT_EQ(frmMain->recentFiles.entries, expected);
    const QList<QAction *> items = frmMain->miFileRecent->actions();
    ASSERT_EQ(items.size(), 10); // eight files, a separator, "Clear Recent"
    // The digit with its mark lets a key choose the entry once the menu is open.
    EXPECT_EQ(items[0]->text().toStdString(), "&1 " + paths[5]);
    EXPECT_EQ(items.back(), frmMain->actFileClearRecent);

    std::remove(paths[9].c_str());
    // Entry 1 is p9, deleted just above. The failed open shows one box, drops the name from the
    // list and leaves p5 as the current file.
    items[1]->trigger();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "\"" + paths[9] + "\"\nNo such file or directory");
    EXPECT_EQ(frmMain->recentFiles.entries.size(), 7u);
    EXPECT_EQ(Section(), "p5.qpat");

    EXPECT_TRUE(frmMain->close());
    const std::string ini = ReadFileBytes(ModuleFileNameWithExtension(".ini"));
    const auto logging = ini.find("[Logging]");
    const auto section = ini.find("[Files]");
    ASSERT_NE(section, std::string::npos);
    // Compares positions in the text: the section for files comes after the one for logging.
    EXPECT_LT(logging, section);
    // Lines end in \r\n, and p8 follows p5 directly because p9 has been dropped.
    EXPECT_NE(ini.find("LastFolder=" + files.Path() + "\r\nRecent1=" + paths[5] + "\r\nRecent2=" + paths[8]),
              std::string::npos)
        << ini;

    Restart();
    EXPECT_EQ(frmMain->recentFiles.entries.size(), 7u);
    frmMain->actFileClearRecent->trigger();
    EXPECT_FALSE(frmMain->actFileClearRecent->isEnabled());
    frmMain->actFileOpenExecute(nullptr);
    ASSERT_FALSE(dialogs.empty());
    // Clearing the recent files forgets their names but not the folder, which this run knows only
    // from the settings file.
    EXPECT_EQ(dialogs.back().second, files.Path()) << "the dialog starts in the folder last used";
    EXPECT_TRUE(frmMain->close());
    EXPECT_EQ(ReadFileBytes(ModuleFileNameWithExtension(".ini")).find("Recent1"), std::string::npos);
}

TEST_F(PatternFiles, ADroppedFileOpensAfterTheQuestion)
{
    const std::string path = Write("dropped.qpat", "Quenlow pattern 1\nperiod 9\n00000011\n");
    Tick(0, 7);
    answer = "&Discard";
    QMimeData data;
    // Declared before both events, which keep only a pointer to it.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frmMain, &enter);
    // A drag has to be accepted on entering, or a real drop would never be delivered. The test
    // sends both events itself, so it checks this separately.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frmMain, &drop);
    // The file may open after the drop handler has returned, so the test waits for the name to
    // appear.
    ASSERT_TRUE(QTest::qWaitFor([] { return Section() == "dropped.qpat"; }, 5000));
    EXPECT_EQ(questions, std::vector<std::string>{"Save changes to untitled?"});
    EXPECT_EQ(Now().bytes, std::vector<std::uint8_t>{0x03});
}

TEST_F(PatternFiles, MenusCarryTheStandardShortcuts)
{
    const QStringList menus = [] {
        QStringList titles;
        for (QAction *action : frmMain->MainMenu->actions())
            titles << action->text();
        return titles;
    }();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Configuration", "&Help"}));
    EXPECT_EQ(frmMain->actFileNew->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(frmMain->actFileOpen->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(frmMain->actFileSave->shortcut(), QKeySequence(QKeySequence::Save));
    // Written out as fixed keys, while New, Open and Save are compared with the platform's
    // standard ones.
    EXPECT_EQ(frmMain->actFileSaveAs->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(frmMain->actFileExit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(frmMain->actEditUndo->shortcut(), QKeySequence("Ctrl+Z"));
    // Redo answers to two shortcuts, so the whole list is searched and not just the first.
    EXPECT_TRUE(frmMain->actEditRedo->shortcuts().contains(QKeySequence("Ctrl+Shift+Z")));
    EXPECT_TRUE(frmMain->actEditRedo->shortcuts().contains(QKeySequence("Ctrl+Y")));

    Tick(3, 4);
    // Sent to the native window and not to a widget, so the key takes the way through Qt's
    // shortcut handling.
    QTest::keyClick(frmMain->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Now().bytes[3], 0);
    QTest::keyClick(frmMain->windowHandle(), Qt::Key_Y, Qt::ControlModifier);
    // Redo brings back bit 4 of row 3: 1 << 4 = 0x10.
    EXPECT_EQ(Now().bytes[3], 0x10);
}

} // namespace
