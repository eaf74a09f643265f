// The pattern's undo steps: a tick of one box, an "Apply", and a whole pattern
// put in place by Open, New, a restore or a script. Each step names what it
// changes in the pattern's own terms (a byte's index and bit, the bytes, the
// caption row's presence), never grid cells, so undoing lands on the same bit
// whatever the grid's caption row did meanwhile. A step acts through the
// document's view, which owns the boxes the bits are drawn from. Which file the
// pattern belongs to and whether it is saved are no part of any step: undo and
// redo never change the file that Save writes.
//
// Memory: the history keeps at most PatternUndoLimit steps. A tick keeps a
// byte's index and a bit; an "Apply" the pattern before it; a whole pattern
// the patterns before and after. Patterns are kept zlib-compressed, so a
// sparse 1,000,000-row pattern takes a few kilobytes, an incompressible one
// about 1 MB; so at 1,000,000 rows the history stays within PatternUndoLimit
// x 2 MB = 100 MB.
// GUI thread only. QtCore only.
#pragma once

#include "rig/UndoHistory.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr int PatternUndoLimit = 50;

// A whole pattern as a step keeps it. A state left without a period or caption
// row keeps the view's own: only the steps that change them record them.
struct PatternState
{
    QByteArray rows; // the bytes, compressed
    std::optional<QString> period;
    std::optional<bool> captionRow;
};

QByteArray CompressRows(const std::vector<std::uint8_t> &rows);
std::vector<std::uint8_t> UncompressRows(const QByteArray &rows);

// What the steps act on: the boxes, the row count and the period on screen,
// and the pattern store behind them.
class PatternView
{
public:
    // Sets the box of bit `bit` of byte `index`; with setBit the byte follows
    // at once, without waiting for the box's repaint.
    virtual void SetPatternBox(std::int32_t index, std::uint8_t bit, bool ticked, bool setBit) = 0;
    // The row count's fresh empty rows.
    virtual void ApplyRowsCount(std::int32_t count) = 0;
    // A whole pattern; restartPlayer sends the player back to the first byte.
    virtual void ShowPatternState(const PatternState &state, bool restartPlayer) = 0;
    // The pattern as it stands, with the period when asked.
    virtual PatternState CapturePattern(bool withPeriod) = 0;

protected:
    ~PatternView() = default;
};

// One box ticked or cleared: bit `bit` of byte `index` becomes `ticked`. The
// user's own toggle changes only the box, whose repaint sets the byte; undo
// and redo set the byte as well, since the box may be out of sight.
class TickStep : public UndoStep
{
public:
    TickStep(PatternView &view, std::int32_t index, std::uint8_t bit, bool ticked);
    void Redo() override;
    void Undo() override;

private:
    PatternView &view;
    std::int32_t index;
    std::uint8_t bit;
    bool ticked;
    bool byUser = true;
};

// "Apply": the row count's fresh empty rows; undo puts the rows before it back,
// with the caption row a count of 0 or below took away.
class ApplyStep : public UndoStep
{
public:
    ApplyStep(PatternView &view, PatternState before, std::int32_t count);
    void Redo() override;
    void Undo() override;

private:
    PatternView &view;
    PatternState before;
    std::int32_t count;
};

// A whole pattern replaced: Open, New, a restored recovery file, a script's
// pattern. The first redo may send the player back to byte 0, as a newly
// opened pattern plays.
class ReplacePatternStep : public UndoStep
{
public:
    ReplacePatternStep(PatternView &view, const QString &text, PatternState before, PatternState after,
                       bool restartPlayer);
    void Redo() override;
    void Undo() override;

private:
    PatternView &view;
    PatternState before;
    PatternState after;
    bool restartPlayer;
};
