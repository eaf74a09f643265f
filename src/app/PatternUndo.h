// The pattern's undo steps, kept by the main window's QUndoStack: a tick of one
// box, an "Apply", and a whole pattern put in place by Open, New or a restore.
// Each step names what it changes in the pattern's own terms (a byte's index
// and bit, the bytes, the caption row's presence), never grid cells, so undoing
// lands on the same bit whatever the grid's caption row did meanwhile. Which
// file the pattern belongs to and whether it is saved are no part of any step:
// undo and redo never change the file that Save writes.
//
// Memory: the stack keeps at most PatternUndoLimit steps. A tick keeps a byte's
// index and a bit; an "Apply" the pattern before it; Open, New and a restore
// the patterns before and after. Patterns are kept zlib-compressed, so a sparse
// 1,000,000-row pattern takes a few kilobytes, an incompressible one about
// 1 MB; so at 1,000,000 rows the history stays within PatternUndoLimit x 2 MB
// = 100 MB.
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUndoCommand>
#include <cstdint>
#include <optional>
#include <vector>

class TfrmMain;

inline constexpr int PatternUndoLimit = 50;

// A whole pattern as a step keeps it. A state left without a period or caption
// row keeps the window's own: only the steps that change them record them.
struct PatternState
{
    QByteArray rows; // the bytes, compressed
    std::optional<QString> period;
    std::optional<bool> captionRow;
};

QByteArray CompressRows(const std::vector<std::uint8_t> &rows);
std::vector<std::uint8_t> UncompressRows(const QByteArray &rows);

// One box ticked or cleared: bit `bit` of byte `index` becomes `ticked`. The
// user's own toggle changes only the cell, whose repaint sets the byte; undo
// and redo set the byte as well, since the cell may be out of sight.
class TickCommand : public QUndoCommand
{
public:
    TickCommand(TfrmMain &window, std::int32_t index, std::uint8_t bit, bool ticked);
    void redo() override;
    void undo() override;

private:
    TfrmMain &window;
    std::int32_t index;
    std::uint8_t bit;
    bool ticked;
    bool byUser = true;
};

// "Apply": the row count's fresh empty rows; undo puts the rows before it back,
// with the caption row a count of 0 or below took away.
class ApplyCommand : public QUndoCommand
{
public:
    ApplyCommand(TfrmMain &window, PatternState before, std::int32_t count);
    void redo() override;
    void undo() override;

private:
    TfrmMain &window;
    PatternState before;
    std::int32_t count;
};

// A whole pattern replaced: Open, New, a restored recovery file. The first
// redo may send the player back to byte 0, as a newly opened pattern plays.
class ReplacePatternCommand : public QUndoCommand
{
public:
    ReplacePatternCommand(TfrmMain &window, const QString &text, PatternState before, PatternState after,
                          bool restartPlayer);
    void redo() override;
    void undo() override;

private:
    TfrmMain &window;
    PatternState before;
    PatternState after;
    bool restartPlayer;
};
