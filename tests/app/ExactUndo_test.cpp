// Undo and redo land on the same bits whatever the grid's caption row did
// meanwhile, and never change which file Save writes: checked at the port (a
// FIFO played into), in the grid's boxes and in the files on disk.
#include "rig/PatternSteps.h"
#include "support/FifoSink.h"
#include "support/PatternEditorFixture.h"
#include "support/ScratchFolder.h"
#include "ui/window/QuestionBox.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

namespace {

class ExactUndo : public PatternEditorFixture
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
        SetQuestionHook([this](const QString &, const QString &text, const QStringList &) {
            questions.push_back(text.toStdString());
            return -1;
        });
        PatternEditorFixture::SetUp();
        frmMain->choosePatternFile = [this](bool, const QString &) {
            ++dialogs;
            return QString::fromStdString(chosen);
        };
    }
    void TearDown() override
    {
        if (frmMain)
            QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
        PatternEditorFixture::TearDown();
        SetQuestionHook(nullptr);
        ::unsetenv("XDG_STATE_HOME");
    }

    // Ticks bit `bit` of byte `index` with the mouse, wherever the caption row is.
    static void Tick(int index, int bit)
    {
        Press(BoxCentre(ColumnOfBit(bit), index + frmMain->Grid->FixedRows()));
        Repaint();
    }
    static void Key(Qt::Key key)
    {
        QTest::keyClick(frmMain->windowHandle(), key, Qt::ControlModifier);
        Repaint();
    }
    static std::string Section() { return frmMain->lblPatternFile->accessibleName().toStdString(); }

    struct Shown
    {
        int fixedRows;
        int rowCount;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> boxes;
        bool operator==(const Shown &) const = default;
        friend void PrintTo(const Shown &shown, std::ostream *out)
        {
            *out << "fixed rows " << shown.fixedRows << ", rows " << shown.rowCount << ", bytes "
                 << ::testing::PrintToString(shown.bytes) << ", boxes " << ::testing::PrintToString(shown.boxes);
        }
    };
    // The bytes, and the same bytes read back from the boxes the grid shows.
    static Shown Now()
    {
        Repaint();
        const TStringGrid *grid = frmMain->Grid;
        std::vector<std::uint8_t> boxes;
        for (int row = grid->FixedRows(); row < grid->RowCount(); ++row) {
            std::uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (BoxTicked(ColumnOfBit(bit), row))
                    byte |= static_cast<std::uint8_t>(1u << bit);
            boxes.push_back(byte);
        }
        return {grid->FixedRows(), grid->RowCount(), Pattern(), boxes};
    }

    // Plays the pattern into a FIFO at 2 ms a step.
    void Play()
    {
        lpt1 = std::make_unique<PortMapping>(1, sink.Path());
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        frmMain->edStepPeriod->setText("2");
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        ASSERT_GE(sink.WaitFor(5, 5000).size(), 5u);
    }
    // The bytes the port gets from now on, once a step already under way has passed.
    std::vector<unsigned char> NextAtPort(std::size_t count)
    {
        const std::size_t now = sink.WaitFor(0, 0).size() + 3;
        const std::vector<unsigned char> got = sink.WaitFor(now + count, 5000);
        if (got.size() < now + count)
            return {};
        return std::vector<unsigned char>(got.begin() + static_cast<std::ptrdiff_t>(now), got.end());
    }
    // Whether bytes run round `cycle` again and again, from any point of it.
    static bool RunsRound(const std::vector<unsigned char> &bytes, const std::vector<unsigned char> &cycle)
    {
        const auto start = std::find(cycle.begin(), cycle.end(), bytes.empty() ? 0 : bytes[0]);
        if (bytes.empty() || start == cycle.end())
            return false;
        auto offset = static_cast<std::size_t>(start - cycle.begin());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != cycle[(offset + i) % cycle.size()])
                return false;
        return true;
    }

    ScratchFolder state;
    ScratchFolder files;
    FifoSink sink;
    std::unique_ptr<PortMapping> lpt1;
    std::vector<std::string> questions;
    std::string chosen;
    int dialogs = 0;
};

TEST_F(ExactUndo, ApplyOfZeroThenTwoUndosAtThePort)
{
    Apply("3");
    Tick(0, 7);
    Tick(1, 0);
    for (int bit = 7; bit >= 0; --bit)
        Tick(2, bit);
    ASSERT_EQ(Now().bytes, (std::vector<std::uint8_t>{0x80, 0x01, 0xFF}));
    Play();
    EXPECT_TRUE(RunsRound(NextAtPort(12), {0x80, 0x01, 0xFF}));

    Apply("0");
    EXPECT_EQ(Now(), (Shown{0, 1, {0x00}, {0x00}})) << "one row, no caption row";
    EXPECT_TRUE(RunsRound(NextAtPort(6), {0x00}));

    Key(Qt::Key_Z);
    EXPECT_EQ(Now(), (Shown{1, 4, {0x80, 0x01, 0xFF}, {0x80, 0x01, 0xFF}})) << "the caption row is back";
    EXPECT_TRUE(RunsRound(NextAtPort(12), {0x80, 0x01, 0xFF}));
    Key(Qt::Key_Z);
    EXPECT_EQ(Now(), (Shown{1, 4, {0x80, 0x01, 0xFE}, {0x80, 0x01, 0xFE}})) << "the last tick, bit 0 of byte 2";
    EXPECT_TRUE(RunsRound(NextAtPort(12), {0x80, 0x01, 0xFE}));

    Key(Qt::Key_Y);
    Key(Qt::Key_Y);
    EXPECT_EQ(Now(), (Shown{0, 1, {0x00}, {0x00}}));
    EXPECT_TRUE(RunsRound(NextAtPort(6), {0x00}));
}

// Every state on the way, undone one by one and redone again, through counts
// that take the caption row away and ticks made while it is gone.
TEST_F(ExactUndo, UndoAndRedoRetraceEveryStateAcrossTheCaptionRow)
{
    const std::vector<std::function<void()>> steps = {
        [] { Tick(0, 7); }, [] { Tick(2, 0); }, [] { Apply("0"); }, [] { Tick(0, 3); },
        [] { Apply("4"); }, [] { Tick(3, 1); }, [] { Tick(1, 6); }, [] { Apply("-2"); },
        [] { Tick(0, 0); }, [] { Apply("2"); }, [] { Tick(1, 5); },
    };
    std::vector<Shown> states = {Now()};
    for (const auto &step : steps) {
        step();
        states.push_back(Now());
    }
    ASSERT_EQ(states.back(), (Shown{0, 2, {0x00, 0x20}, {0x00, 0x20}}));

    for (std::size_t i = steps.size(); i-- > 0;) {
        frmMain->actEditUndo->trigger();
        ASSERT_EQ(Now(), states[i]) << "undone to state " << i;
    }
    EXPECT_FALSE(frmMain->document.history.CanUndo());
    for (std::size_t i = 1; i <= steps.size(); ++i) {
        frmMain->actEditRedo->trigger();
        ASSERT_EQ(Now(), states[i]) << "redone to state " << i;
    }
}

// The file's name is no undo state: stepping back across Save As and forward
// again leaves Save writing the file saved last, never the one opened first;
// and undo stops at the Open, whose file's rows it never reaches past.
TEST_F(ExactUndo, UndoAndRedoAcrossSaveAsLeaveSaveOnTheNewFile)
{
    const std::string a = files.Path("A.qpat");
    const std::string original = "Quenlow pattern 1\nperiod 2\n00000000\n00000000\n";
    WriteFileBytes(a, original);
    ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(a)));
    Play();
    Tick(0, 7);
    EXPECT_EQ(Section(), "A.qpat*");
    chosen = files.Path("C.qpat");
    frmMain->actFileSaveAs->trigger();
    EXPECT_EQ(Section(), "C.qpat");
    Tick(1, 0);
    EXPECT_EQ(Section(), "C.qpat*");

    std::vector<std::string> sections;
    for (int i = 0; i < 3; ++i) {
        Key(Qt::Key_Z);
        sections.push_back(Section());
    }
    EXPECT_EQ(Now().bytes, std::vector<std::uint8_t>(2, 0)) << "back at the Open, not before it";
    for (int i = 0; i < 3; ++i) {
        Key(Qt::Key_Y);
        sections.push_back(Section());
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"C.qpat", "C.qpat*", "C.qpat*", "C.qpat", "C.qpat*", "C.qpat*"}));
    EXPECT_TRUE(RunsRound(NextAtPort(8), {0x80, 0x01}));

    Key(Qt::Key_S);
    EXPECT_EQ(dialogs, 1) << "Save asks for no name";
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(Section(), "C.qpat");
    EXPECT_EQ(ReadFileBytes(a), original);
    EXPECT_EQ(ReadFileBytes(chosen), "Quenlow pattern 1\nperiod 2 ms\n10000000\n00000001\n");
    EXPECT_EQ(files.Entries(), (std::vector<std::string>{"A.qpat", "C.qpat"}));
}

// The period counts by its value; text that is no number is a change from
// any saved period, though Start would read it as the default 500.
TEST_F(ExactUndo, PeriodCountsAsChangedByItsValue)
{
    struct Case
    {
        const char *saved; // "" for a fresh window
        const char *typed;
        bool changed;
    };
    const Case cases[] = {
        {"", "500", false},   {"", "0500", false},  {"", "abc", true},    {"", "", true},        {"20", "20", false},
        {"20", "020", false}, {"20", " 20", false}, {"20", "+20", false}, {"20", "0x14", false}, {"20", "$14", false},
        {"20", "21", true},   {"20", "20 ", true},  {"20", "abc", true},  {"20", "500", true},
    };
    for (const Case &c : cases) {
        std::string name = "untitled";
        if (*c.saved) {
            const std::string path = files.Path("p.qpat");
            WriteFileBytes(path, std::string("Quenlow pattern 1\nperiod ") + c.saved + "\n00000000\n");
            ASSERT_TRUE(frmMain->OpenPatternFile(QString::fromStdString(path)));
            name = "p.qpat";
        } else {
            frmMain->actFileNewExecute(nullptr);
        }
        frmMain->edStepPeriod->setText(c.typed);
        EXPECT_EQ(Section(), c.changed ? name + "*" : name) << c.saved << " / \"" << c.typed << "\"";
        EXPECT_EQ(frmMain->PatternModified(), c.changed);
        frmMain->edStepPeriod->setText(*c.saved ? c.saved : "500");
    }
    EXPECT_TRUE(questions.empty());
}

} // namespace
