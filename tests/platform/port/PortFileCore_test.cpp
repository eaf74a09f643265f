// The lock a write takes to be admitted and to end is never held across the
// wake-up's system call, and the file is released only once no wake-up is
// under way. The wake-up here blocks until the test lets it go.
#include "platform/port/PortFileCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace {

using namespace std::chrono_literals;

class BlockingWakeFile : public PortFileCore
{
public:
    ~BlockingWakeFile() override { Close(); }

    std::promise<void> wakeEntered;
    std::promise<void> letWakeGo;
    std::shared_future<void> wakeMayEnd = letWakeGo.get_future().share();
    std::atomic<bool> released{false};
    std::atomic<int> wakeUnderWay{0};
    std::atomic<bool> releasedDuringWake{false};

private:
    std::atomic<bool> entered{false};

protected:
    // Every wake-up, the close's own included, blocks until the test lets it go.
    void Wake() override
    {
        if (wakeUnderWay++ == 0 && !entered.exchange(true))
            wakeEntered.set_value();
        wakeMayEnd.wait();
        --wakeUnderWay;
    }
    void ClearWake() override {}
    void Release() override
    {
        releasedDuringWake = wakeUnderWay.load() > 0;
        released = true;
    }
};

TEST(PortFileCore, AWriteIsAdmittedAndEndsWhileAWakeUpIsSent)
{
    BlockingWakeFile file;
    std::optional<PortFileCore::Use> waiting(std::in_place, file);
    auto cancel = std::async(std::launch::async, [&] { file.Cancel(); });
    file.wakeEntered.get_future().wait();

    auto next = std::async(std::launch::async, [&] {
        PortFileCore::Use use(file);
        return use.Admitted() && !use.Cancelled();
    });
    const bool answered = next.wait_for(5s) == std::future_status::ready;
    file.letWakeGo.set_value();
    cancel.get();
    EXPECT_TRUE(answered) << "a write waited for another thread's wake-up";
    EXPECT_TRUE(next.get()) << "a write admitted after the cancel is not cancelled";
    EXPECT_TRUE(waiting->Cancelled());
    waiting.reset();
}

TEST(PortFileCore, CloseReleasesTheFileOnlyOnceTheWakeUpIsSent)
{
    auto file = std::make_unique<BlockingWakeFile>();
    std::optional<PortFileCore::Use> waiting(std::in_place, *file);
    auto cancel = std::async(std::launch::async, [&] { file->Cancel(); });
    file->wakeEntered.get_future().wait();
    auto close = std::async(std::launch::async, [&] { file->Close(); });
    // The last write ends; the wake-up is still being sent.
    waiting.reset();
    EXPECT_EQ(close.wait_for(200ms), std::future_status::timeout);
    file->letWakeGo.set_value();
    cancel.get();
    close.get();
    EXPECT_TRUE(file->released);
    EXPECT_FALSE(file->releasedDuringWake);
}

} // namespace
