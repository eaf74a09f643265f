/*
 * Carries out the undo steps by calling back into the main window, which does the actual changing.
 * QUndoStack runs redo once when a command is pushed, so the first redo is the user's action
 * itself, and two commands keep a flag to treat that run differently. The window must outlive the
 * commands, which hold a reference to it.
 */
#include "app/PatternUndo.h"

#include "app/FormMain.h"

QByteArray CompressRows(const std::vector<std::uint8_t> &rows)
{
    // Level 1: a million rows in milliseconds; patterns are long runs of few bytes.
    return qCompress(reinterpret_cast<const uchar *>(rows.data()), static_cast<qsizetype>(rows.size()), 1);
}

std::vector<std::uint8_t> UncompressRows(const QByteArray &rows)
{
    // Damaged data uncompresses to an empty array, hence to no rows.
    const QByteArray bytes = qUncompress(rows);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TickCommand::TickCommand(TfrmMain &window, std::int32_t index, std::uint8_t bit, bool ticked)
    : window(window), index(index), bit(bit), ticked(ticked)
{
    setText("Tick");
}

void TickCommand::redo()
{
    // The last argument is false on the push and true on later redos.
    window.SetPatternBox(index, bit, ticked, !byUser);
    byUser = false;
}

void TickCommand::undo()
{
    window.SetPatternBox(index, bit, !ticked, true);
}

ApplyCommand::ApplyCommand(TfrmMain &window, PatternState before, std::int32_t count)
    : window(window), before(std::move(before)), count(count)
{
    setText("Apply");
}

void ApplyCommand::redo()
{
    // Builds the rows again from the count, so no state after the step is kept.
    window.ApplyRowsCount(count);
}

void ApplyCommand::undo()
{
    window.ShowPatternState(before, false);
}

ReplacePatternCommand::ReplacePatternCommand(TfrmMain &window, const QString &text, PatternState before,
                                             PatternState after, bool restartPlayer)
    : window(window), before(std::move(before)), after(std::move(after)), restartPlayer(restartPlayer)
{
    setText(text);
}

void ReplacePatternCommand::redo()
{
    window.ShowPatternState(after, restartPlayer);
    restartPlayer = false;
}

void ReplacePatternCommand::undo()
{
    window.ShowPatternState(before, false);
}
