// Nothing is allocated or freed while the lock the player's step takes is
// held: on Linux a large block goes back to the system with munmap, and a step
// waiting for the lock behind that call is a late step. Every allocation and
// free of this process is watched; those made while this thread holds
// patternMutex are counted. The window's edits of a large pattern run meanwhile,
// with a port open and a pattern playing.
#include "app/FormMain.h"
#include "pattern/PatternFile.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/ScratchFolder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> watching{false};
std::atomic<int> underLock{0};

void Note()
{
    if (watching.load(std::memory_order_relaxed) && patternMutex.HeldHere())
        underLock.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void *operator new(std::size_t size)
{
    Note();
    if (void *block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void *block) noexcept
{
    if (block)
        Note();
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    if (block)
        Note();
    std::free(block);
}

class PatternLockHolds : public MainWindowFixture
{};

TEST_F(PatternLockHolds, NoAllocationOrFreeWhileTheStepsLockIsHeld)
{
    FifoSink sink;
    ScratchFolder folder;
    const std::string file = folder.Path("large.qpat");
    PatternFileContent content;
    content.rows.assign(200'000, 0x5A);
    content.periodMs = 1;
    WriteFileBytes(file, WritePatternFile(content.rows, content.periodMs));

    ShowMain();
    frmMain->tmrStartup->stop();
    ASSERT_TRUE(frmMain->rig.OpenPort(sink.Path(), Door::Program).Ok());
    ASSERT_TRUE(frmMain->rig.Start(1, Door::Program).Ok());

    watching = true;
    ASSERT_TRUE(frmMain->OpenPatternFile(file)); // a whole pattern replaced
    frmMain->SetPatternBit(5, 3, true);          // a bit, while a reader may pin the block
    frmMain->document.history.Undo();            // the pattern before the open, back
    frmMain->document.history.Redo();
    frmMain->edRowsCount->setText("150000"); // fresh empty rows
    QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
    ASSERT_TRUE(frmMain->OpenPatternFile(file)); // and the file again, over it
    QTest::qWait(50);                            // steps play meanwhile
    watching = false;

    EXPECT_EQ(underLock.load(), 0) << "allocations or frees while patternMutex was held";
    EXPECT_FALSE(sink.WaitFor(1, 5000).empty()) << "the pattern played";
    frmMain->rig.Stop(Door::Program);
}
