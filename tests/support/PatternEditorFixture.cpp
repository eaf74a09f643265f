/*
 * Brings the main window to a state where simulated input reaches its grid, and turns bits, cells
 * and text into such input. Mouse and key events go through Qt's test functions, while results are
 * read back from the window and its grid.
 */
#include "support/PatternEditorFixture.h"

#include "app/Gridutils.h"
#include "ui/window/SystemMetrics.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QTest>

void PatternEditorFixture::SetUp()
{
    // Set before the windows exist and cleared after they are gone, so they live entirely under
    // one size.
    SetMenuCheckSizeOverride(QSize(13, 13));
    MainWindowFixture::SetUp();
    ShowMain();
    frmMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frmMain));
    frmMain->Grid->setFocus();
    Repaint();
}

void PatternEditorFixture::TearDown()
{
    MainWindowFixture::TearDown();
    SetMenuCheckSizeOverride(std::nullopt);
}

std::vector<std::uint8_t> PatternEditorFixture::Pattern()
{
    return frmMain->pattern();
}

bool PatternEditorFixture::BoxTicked(int col, int row)
{
    return IsCellChecked(frmMain->Grid, col, row);
}

int PatternEditorFixture::ColumnOfBit(int bit)
{
    // Bits run from right to left: with 9 columns, one of them fixed, bit 0 is column 8 and bit 7
    // is column 1.
    return frmMain->Grid->ColCount() - frmMain->Grid->FixedCols() - bit;
}

QPoint PatternEditorFixture::BoxCentre(int col, int row)
{
    const QRect cell = frmMain->Grid->CellRect(col, row);
    return cell.topLeft() + QPoint(8, 10);
}

void PatternEditorFixture::Press(QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QWidget *viewport = frmMain->Grid->viewport();
    QTest::mousePress(viewport, button, modifiers, point);
    QTest::mouseRelease(viewport, button, modifiers, point);
}

void PatternEditorFixture::TypeSpace()
{
    // Sent to the window, not the grid, so the focus decides who receives it.
    QTest::keyClick(frmMain->windowHandle(), Qt::Key_Space);
}

void PatternEditorFixture::Repaint()
{
    QApplication::processEvents();
}

void PatternEditorFixture::Apply(const char *text)
{
    frmMain->edRowsCount->setText(text);
    QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
}
