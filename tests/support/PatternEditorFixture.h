// The main window shown and active with its grid focused, as a user finds it,
// with the helpers the pattern-editor suites press, type and read with. The
// check mark is pinned to 13 x 13 pixels so box edges do not depend on the style.
#pragma once

#include "support/MainWindowFixture.h"

#include <QPoint>
#include <cstdint>
#include <vector>

class PatternEditorFixture : public MainWindowFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A copy of the pattern bytes, taken under their lock.
    static std::vector<std::uint8_t> Pattern();
    // The flag word of a cell as its byte would read it: bit b of data row r.
    static bool BoxTicked(int col, int row);
    // Grid column of a bit number, with the caption column on the left.
    static int ColumnOfBit(int bit);
    // A point well inside the box of a cell.
    static QPoint BoxCentre(int col, int row);

    static void Press(QPoint point, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void TypeSpace();
    // Lets the grid repaint what the last input invalidated.
    static void Repaint();
    // Types the text into the row-count field and presses "Apply".
    static void Apply(const char *text);
};
