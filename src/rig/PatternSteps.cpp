#include "rig/PatternSteps.h"

#include <utility>

QByteArray CompressRows(const std::vector<std::uint8_t> &rows)
{
    // Level 1: a million rows in milliseconds; patterns are long runs of few bytes.
    return qCompress(reinterpret_cast<const uchar *>(rows.data()), static_cast<qsizetype>(rows.size()), 1);
}

std::vector<std::uint8_t> UncompressRows(const QByteArray &rows)
{
    const QByteArray bytes = qUncompress(rows);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TickStep::TickStep(PatternView &view, std::int32_t index, std::uint8_t bit, bool ticked)
    : UndoStep("Tick"), view(view), index(index), bit(bit), ticked(ticked)
{}

void TickStep::Redo()
{
    view.SetPatternBox(index, bit, ticked, !byUser);
    byUser = false;
}

void TickStep::Undo()
{
    view.SetPatternBox(index, bit, !ticked, true);
}

ApplyStep::ApplyStep(PatternView &view, PatternState before, std::int32_t count)
    : UndoStep("Apply"), view(view), before(std::move(before)), count(count)
{}

void ApplyStep::Redo()
{
    view.ApplyRowsCount(count);
}

void ApplyStep::Undo()
{
    view.ShowPatternState(before, false);
}

ReplacePatternStep::ReplacePatternStep(PatternView &view, const QString &text, PatternState before, PatternState after,
                                       bool restartPlayer)
    : UndoStep(text), view(view), before(std::move(before)), after(std::move(after)), restartPlayer(restartPlayer)
{}

void ReplacePatternStep::Redo()
{
    view.ShowPatternState(after, restartPlayer);
    restartPlayer = false;
}

void ReplacePatternStep::Undo()
{
    view.ShowPatternState(before, false);
}
