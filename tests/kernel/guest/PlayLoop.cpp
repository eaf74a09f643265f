#include "PlayLoop.h"

#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "platform/timer/MmTimer.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Run
{
    HANDLE port;
    const std::vector<BYTE> &bytes;
    unsigned rounds;
    const std::atomic<bool> &stop;
    PlayOutcome outcome;

    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::atomic<bool> finished{false};

    void Finish()
    {
        std::lock_guard lock(mutex);
        finished = true;
        finishedChanged.notify_all();
    }
};

void Step(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &run = *reinterpret_cast<Run *>(user);
    if (run.finished)
        return;
    const std::size_t position = run.outcome.written % run.bytes.size();
    DWORD count = 0;
    if (!WriteFile(run.port, &run.bytes[position], 1, &count, nullptr)) {
        run.outcome.error = GetLastError();
        run.Finish();
        return;
    }
    ++run.outcome.written;
    const bool roundEnded = position + 1 == run.bytes.size();
    const std::size_t rounds = run.outcome.written / run.bytes.size();
    if (roundEnded && (run.rounds ? rounds >= run.rounds : run.stop.load()))
        run.Finish();
}

} // namespace

PlayOutcome PlayPattern(HANDLE port, const std::vector<BYTE> &bytes, UINT periodMs, unsigned rounds,
                        const std::atomic<bool> &stop)
{
    if (bytes.empty())
        return {};
    Run run{port, bytes, rounds, stop, {}};
    timeBeginPeriod(1);
    const UINT id =
        timeSetEvent(periodMs, 0, Step, reinterpret_cast<DWORD_PTR>(&run), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (id != 0) {
        std::unique_lock lock(run.mutex);
        run.finishedChanged.wait(lock, [&] { return run.finished.load(); });
        lock.unlock();
        timeKillEvent(id);
    }
    timeEndPeriod(1);
    return run.outcome;
}
