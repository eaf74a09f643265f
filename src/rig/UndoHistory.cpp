#include "rig/UndoHistory.h"

#include <utility>

void UndoHistory::Push(std::unique_ptr<UndoStep> step)
{
    if (acting || !step)
        return;
    acting = true;
    step->Redo();
    acting = false;
    steps.erase(steps.begin() + index, steps.end());
    // The saved place was among the steps undone and now dropped.
    if (cleanIndex > index)
        cleanIndex = -1;
    steps.push_back(std::move(step));
    ++index;
    if (Count() > limit) {
        steps.erase(steps.begin());
        --index;
        cleanIndex = cleanIndex > 0 ? cleanIndex - 1 : -1;
    }
    emit Changed();
}

void UndoHistory::Undo()
{
    if (acting || !CanUndo())
        return;
    acting = true;
    steps[static_cast<std::size_t>(index - 1)]->Undo();
    acting = false;
    --index;
    emit Changed();
}

void UndoHistory::Redo()
{
    if (acting || !CanRedo())
        return;
    acting = true;
    steps[static_cast<std::size_t>(index)]->Redo();
    acting = false;
    ++index;
    emit Changed();
}

void UndoHistory::Clear()
{
    steps.clear();
    index = 0;
    cleanIndex = 0;
    emit Changed();
}

void UndoHistory::SetClean()
{
    cleanIndex = index;
    emit Changed();
}

void UndoHistory::ResetClean()
{
    cleanIndex = -1;
    emit Changed();
}
