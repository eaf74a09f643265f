// The undo history's order and its saved place: where a save can still be
// reached after undo, new steps and the step limit, and where it cannot.
#include "rig/UndoHistory.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <vector>

namespace {

// Sets a value; undo puts the one before back.
class SetStep : public UndoStep
{
public:
    SetStep(int &target, int value) : UndoStep("Set"), target(target), value(value) {}
    void Redo() override
    {
        before = target;
        target = value;
    }
    void Undo() override { target = before; }

private:
    int &target;
    int value;
    int before = 0;
};

struct History
{
    UndoHistory history{3};
    int value = 0;
    int changes = 0;
    History()
    {
        QObject::connect(&history, &UndoHistory::Changed, [this] { ++changes; });
    }
    void Set(int to) { history.Push(std::make_unique<SetStep>(value, to)); }
};

} // namespace

TEST(UndoHistory, StepsAreDoneUndoneAndRedoneInOrder)
{
    History h;
    h.Set(1);
    h.Set(2);
    EXPECT_EQ(h.value, 2);
    h.history.Undo();
    h.history.Undo();
    EXPECT_EQ(h.value, 0);
    EXPECT_FALSE(h.history.CanUndo());
    h.history.Undo(); // nothing left: no change, no announcement
    EXPECT_EQ(h.changes, 4);
    h.history.Redo();
    EXPECT_EQ(h.value, 1);
    // A new step drops the undone one: redo has nothing left.
    h.Set(5);
    EXPECT_FALSE(h.history.CanRedo());
    EXPECT_EQ(h.history.Count(), 2);
    h.history.Undo();
    EXPECT_EQ(h.value, 1);
}

TEST(UndoHistory, SavedPlaceIsFoundAgainByUndoAndRedo)
{
    History h;
    EXPECT_TRUE(h.history.IsClean());
    h.Set(1);
    h.history.SetClean();
    h.Set(2);
    EXPECT_FALSE(h.history.IsClean());
    h.history.Undo();
    EXPECT_TRUE(h.history.IsClean());
    h.history.Undo();
    EXPECT_FALSE(h.history.IsClean());
    h.history.Redo();
    EXPECT_TRUE(h.history.IsClean());
}

// Where the saved place goes, whatever else happens to the history.
TEST(UndoHistory, SavedPlaceThatIsDroppedCanNeverBeReachedAgain)
{
    struct Case
    {
        const char *what;
        std::function<void(History &)> act;
    };
    const std::vector<Case> cases = {
        {"a new step over the undone saved place",
         [](History &h) {
             h.Set(1);
             h.history.SetClean();
             h.history.Undo();
             h.Set(2);
         }},
        {"the saved place falls off the step limit",
         [](History &h) {
             h.Set(1);
             h.history.SetClean(); // after step 1
             for (int i = 2; i <= 5; ++i)
                 h.Set(i);
         }},
        {"the saved place is the start, and it falls off the limit",
         [](History &h) {
             for (int i = 1; i <= 4; ++i)
                 h.Set(i);
         }},
        {"restored work: no place is saved", [](History &h) { h.history.ResetClean(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        History h;
        c.act(h);
        EXPECT_LE(h.history.Count(), h.history.Limit());
        bool everClean = h.history.IsClean();
        while (h.history.CanUndo()) {
            h.history.Undo();
            everClean = everClean || h.history.IsClean();
        }
        while (h.history.CanRedo()) {
            h.history.Redo();
            everClean = everClean || h.history.IsClean();
        }
        EXPECT_FALSE(everClean);
    }
}

TEST(UndoHistory, SavedPlaceStaysReachableWhileOlderStepsFallOff)
{
    History h;
    h.Set(1);
    h.Set(2);
    h.history.SetClean(); // after step 2
    h.Set(3);
    h.Set(4); // step 1 falls off; the saved place is now one undo away
    EXPECT_EQ(h.history.Count(), 3);
    EXPECT_FALSE(h.history.IsClean());
    h.history.Undo();
    h.history.Undo();
    EXPECT_EQ(h.value, 2);
    EXPECT_TRUE(h.history.IsClean());
}

TEST(UndoHistory, ClearKeepsTheDocumentAsSavedWithNothingToUndo)
{
    History h;
    h.Set(1);
    h.Set(2);
    h.history.Clear();
    EXPECT_TRUE(h.history.IsClean());
    EXPECT_FALSE(h.history.CanUndo());
    EXPECT_FALSE(h.history.CanRedo());
    EXPECT_EQ(h.value, 2);
}

// A step that, while it acts, asks the history for more (a view whose signal
// reaches back): the history does not change under its own feet.
TEST(UndoHistory, StepThatPushesOrUndoesWhileItActsChangesNothing)
{
    UndoHistory history(5);
    class Reentrant : public UndoStep
    {
    public:
        explicit Reentrant(UndoHistory &history) : UndoStep("Reentrant"), history(history) {}
        void Redo() override
        {
            history.Undo();
            history.Push(std::make_unique<Reentrant>(history));
        }
        void Undo() override { history.Redo(); }

    private:
        UndoHistory &history;
    };
    history.Push(std::make_unique<Reentrant>(history));
    EXPECT_EQ(history.Count(), 1);
    EXPECT_TRUE(history.CanUndo());
    history.Undo();
    EXPECT_EQ(history.Count(), 1);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_TRUE(history.CanRedo());
}
