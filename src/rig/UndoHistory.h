// UndoHistory: the document's undo steps, in order, with the place where the
// document was last saved. A step is done when it is pushed; the steps after
// the current one (undone) go when another is pushed. At most `limit` steps
// are kept: the oldest goes first, and a saved place that goes with it can no
// longer be reached. `Changed` is sent once after each change of the current
// step, of the saved place, or of both.
// GUI thread only. QtCore only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class UndoStep
{
public:
    explicit UndoStep(QString text) : text(std::move(text)) {}
    virtual ~UndoStep() = default;
    UndoStep(const UndoStep &) = delete;
    UndoStep &operator=(const UndoStep &) = delete;
    virtual void Redo() = 0;
    virtual void Undo() = 0;
    const QString text;
};

class UndoHistory : public QObject
{
    Q_OBJECT

public:
    explicit UndoHistory(int limit) : limit(limit) {}

    // Does the step and keeps it as the current one.
    void Push(std::unique_ptr<UndoStep> step);
    void Undo();
    void Redo();
    // No steps, and the document as it stands is the saved one.
    void Clear();
    // The document as it stands is the saved one.
    void SetClean();
    // No place in the history is the saved document.
    void ResetClean();

    bool IsClean() const { return cleanIndex == index; }
    bool CanUndo() const { return index > 0; }
    bool CanRedo() const { return index < Count(); }
    int Count() const { return static_cast<int>(steps.size()); }
    int Limit() const { return limit; }

signals:
    void Changed();

private:
    const int limit;
    std::vector<std::unique_ptr<UndoStep>> steps;
    // Steps done: steps[0..index) are undoable, the rest redoable.
    int index = 0;
    // The index at which the document is the saved one; -1 when none is.
    int cleanIndex = 0;
    // A step's Redo or Undo may not push, undo or redo in turn.
    bool acting = false;
};
