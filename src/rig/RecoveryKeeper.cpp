#include "rig/RecoveryKeeper.h"

#include "rig/RecoveryFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// A write of a million rows takes a fraction of a second; a disk that takes
// longer than this is not waited for on the way out.
constexpr auto backgroundWriteWait = std::chrono::seconds(5);

} // namespace

RecoveryKeeper::RecoveryKeeper(Failure failure) : onFailure(std::move(failure)) {}

RecoveryKeeper::~RecoveryKeeper()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void RecoveryKeeper::ChoosePath()
{
    if (!path.empty())
        return;
    path = NewRecoveryFilePath();
    // Claimed before the first write, so no copy starting meanwhile offers it.
    claim = RecoveryClaim::Take(path);
}

void RecoveryKeeper::Keep(PatternFileContent pattern, std::string fileName)
{
    ChoosePath();
    Post({false, path, std::move(pattern), std::move(fileName)});
}

void RecoveryKeeper::Drop()
{
    if (!path.empty())
        Post({true, path, {}, {}});
}

bool RecoveryKeeper::WriteNow(const PatternFileContent &pattern, const std::string &fileName)
{
    ChoosePath();
    {
        std::unique_lock lock(mutex);
        std::erase_if(queue, [this](const Job &job) { return job.path == path; });
        changed.wait_for(lock, backgroundWriteWait, [this] { return !busy; });
    }
    return WriteRecoveryFile(path, pattern, fileName);
}

void RecoveryKeeper::Adopt(const std::string &restored, std::unique_ptr<RecoveryClaim> restoredClaim)
{
    if (!path.empty() && path != restored)
        Post({true, path, {}, {}});
    path = restored;
    claim = std::move(restoredClaim);
}

void RecoveryKeeper::Post(Job job)
{
    {
        const std::lock_guard lock(mutex);
        std::erase_if(queue, [&job](const Job &queued) { return queued.path == job.path; });
        queue.push_back(std::move(job));
        if (!worker.joinable())
            worker = std::thread([this] { Run(); });
    }
    changed.notify_all();
}

void RecoveryKeeper::Run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !queue.empty() || stopping; });
        if (queue.empty())
            return;
        Job job = std::move(queue.front());
        queue.pop_front();
        busy = true;
        lock.unlock();
        int error = 0;
        if (job.remove)
            RemoveRecoveryFile(job.path);
        else if (!WriteRecoveryFile(job.path, job.pattern, job.fileName))
            error = errno;
        if (error != 0 && onFailure)
            onFailure(job.path, error);
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}
