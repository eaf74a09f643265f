// The row count: reading it from its field, the grid's rules for counts of 0
// and below (the caption row is lost for good), the upper bound, and the
// pattern bytes replaced by zeros on every "Apply".
#include "app/Gridutils.h"
#include "app/RowsCountField.h"
#include "support/PatternEditorFixture.h"

#include <QLineEdit>
#include <QTest>
#include <climits>

namespace {

using RowsApply = PatternEditorFixture;

// Every bit column of every data row is an unticked box, and the caption column counts from 0.
void ExpectFreshRows(int fixedRows, int dataRows)
{
    TStringGrid *grid = frmMain->Grid;
    ASSERT_EQ(grid->FixedRows(), fixedRows);
    ASSERT_EQ(grid->RowCount(), fixedRows + dataRows);
    for (int row = fixedRows; row < grid->RowCount(); ++row) {
        EXPECT_EQ(grid->Cells(0, row), QString::number(row - fixedRows));
        EXPECT_EQ(grid->Objects(0, row), 0u);
        for (int col = 1; col < 9; ++col) {
            EXPECT_EQ(grid->Objects(col, row), 1u) << col << "," << row;
            EXPECT_TRUE(grid->Cells(col, row).isEmpty());
        }
    }
}

TEST_F(RowsApply, FieldTextGivesTheCountAndShowsIt)
{
    struct Case
    {
        const char *text;
        int rows;
        const char *shown;
    };
    const Case cases[] = {
        {"1", 1, "1"},     {"abc", 20, "20"}, {"", 20, "20"},     {"7 ", 20, "20"}, {" 7", 7, "7"},
        {" 12", 12, "12"}, {"$10", 16, "16"}, {"0x10", 16, "16"}, {"+3", 3, "3"},   {"2147483648", 20, "20"},
    };
    for (const Case &c : cases) {
        Apply(c.text);
        EXPECT_EQ(frmMain->edRowsCount->text(), c.shown) << '"' << c.text << '"';
        EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(static_cast<std::size_t>(c.rows), 0)) << c.text;
        ExpectFreshRows(1, c.rows);
    }
}

// Typed and confirmed with Enter, as a person who typed a count expects.
TEST_F(RowsApply, EnterInTheFieldAppliesTheCount)
{
    frmMain->show();
    frmMain->edRowsCount->setFocus();
    frmMain->edRowsCount->selectAll();
    QTest::keyClicks(frmMain->edRowsCount, "7");
    QTest::keyClick(frmMain->edRowsCount, Qt::Key_Return);
    ExpectFreshRows(1, 7);
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(7, 0));
    EXPECT_EQ(frmMain->document.history.Count(), 1); // one "Apply", undoable as the button's
}

TEST_F(RowsApply, ApplyWithTheSameCountClearsEveryBox)
{
    Press(BoxCentre(1, 1));
    Press(BoxCentre(8, 3));
    Repaint();
    ASSERT_EQ(Pattern()[0], 0x80);
    Apply("20");
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0));
    ExpectFreshRows(1, 20);
    Repaint();
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(20, 0));
}

TEST_F(RowsApply, RowsAddedAgainComeBackUnticked)
{
    Apply("3");
    Press(BoxCentre(2, 3));
    Repaint();
    Apply("40");
    ExpectFreshRows(1, 40);
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(40, 0));
}

TEST_F(RowsApply, CountsOfZeroAndBelowLoseTheCaptionRowForGood)
{
    TStringGrid *grid = frmMain->Grid;
    for (const char *text : {"0", "-3"}) {
        Apply(text);
        EXPECT_EQ(frmMain->edRowsCount->text(), text);
        ExpectFreshRows(0, 1);
        EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(1, 0));
    }

    Apply("5");
    EXPECT_EQ(frmMain->edRowsCount->text(), "5");
    ExpectFreshRows(0, 5);
    EXPECT_EQ(Pattern(), std::vector<std::uint8_t>(5, 0));

    // Row 0 is a data row now: its boxes are the bits of byte 0.
    Repaint();
    Press(BoxCentre(1, 0));
    Press(BoxCentre(8, 4));
    Repaint();
    EXPECT_EQ(Pattern(), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0x01}));
    EXPECT_EQ(grid->Col(), 8);
    EXPECT_EQ(grid->Row(), 4);
}

TEST(RowsCount, FieldIsReadClampedToTheBoundAndWrittenBack)
{
    ASSERT_GE(MaxRowsCount, 1'000'000);
    const QString bound = QString::number(MaxRowsCount);
    struct Case
    {
        const char *text;
        std::int32_t rows;
        QString shown;
    };
    const Case cases[] = {
        {"1000000", 1'000'000, "1000000"},
        {"1000001", MaxRowsCount, bound},
        {"2147483647", MaxRowsCount, bound},
        {"0x7FFFFFFF", MaxRowsCount, bound},
        {"-2147483648", INT_MIN, "-2147483648"},
        {"-3", -3, "-3"},
        {"x", 20, "20"},
    };
    QLineEdit edit;
    for (const Case &c : cases) {
        edit.setText(c.text);
        EXPECT_EQ(ReadRowsCount(&edit), c.rows) << c.text;
        EXPECT_EQ(edit.text(), c.shown) << c.text;
    }
}

TEST_F(RowsApply, TheLargestCountsFitTheBound)
{
    TStringGrid *grid = frmMain->Grid;
    const std::size_t bound = static_cast<std::size_t>(MaxRowsCount);

    // With the caption row, the sum of fixed rows and count must not wrap.
    frmMain->SetRowsCount(INT_MAX);
    EXPECT_EQ(grid->RowCount(), MaxRowsCount + 1);
    EXPECT_EQ(Pattern().size(), bound);
    EXPECT_EQ(grid->Cells(0, MaxRowsCount), QString::number(MaxRowsCount - 1));
    EXPECT_EQ(grid->Objects(8, MaxRowsCount), 1u);

    frmMain->SetRowsCount(INT_MIN);
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(Pattern().size(), 1u);

    // Without the caption row the bound stays the same number of data rows.
    Apply("$7FFFFFFF");
    EXPECT_EQ(frmMain->edRowsCount->text(), QString::number(MaxRowsCount));
    EXPECT_EQ(grid->FixedRows(), 0);
    EXPECT_EQ(grid->RowCount(), MaxRowsCount);
    EXPECT_EQ(Pattern().size(), bound);

    Apply("20");
    ExpectFreshRows(0, 20);
}

TEST_F(RowsApply, SetPatternBitChangesOneBitOnly)
{
    frmMain->SetPatternBit(2, 0, true);
    frmMain->SetPatternBit(2, 1, true);
    frmMain->SetPatternBit(2, 3, true);
    frmMain->SetPatternBit(2, 7, true);
    frmMain->SetPatternBit(2, 7, false);
    frmMain->SetPatternBit(2, 2, false);
    std::vector<std::uint8_t> expected(20, 0);
    expected[2] = 0x0B;
    EXPECT_EQ(Pattern(), expected);
}

} // namespace
