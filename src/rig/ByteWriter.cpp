#include "rig/ByteWriter.h"

#include "platform/errors/LastError.h"
#include "port/PortChannel.h"

#include <utility>

ByteWriter::ByteWriter(PortChannel &channel, std::function<void()> wakeOwner, DWORD limitMs)
    : channel(channel), wakeOwner(std::move(wakeOwner)), limitMs(limitMs), worker([this] { Run(); })
{}

ByteWriter::~ByteWriter()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        queue.clear();
    }
    wake.notify_one();
    channel.CancelWrite();
    worker.join();
}

void ByteWriter::Write(std::uint8_t value, std::function<void(DWORD error)> done)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        queue.push_back({value, std::move(done)});
    }
    wake.notify_one();
}

void ByteWriter::Cancel()
{
    std::deque<Job> dropped;
    bool underWay = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        dropped.swap(queue);
        underWay = writing;
    }
    for (Job &job : dropped)
        Finish(std::move(job), ERROR_OPERATION_ABORTED);
    if (underWay)
        channel.CancelWrite();
}

void ByteWriter::Finish(Job job, DWORD error)
{
    // The outcome crosses under our own lock, which ThreadSanitizer sees; the
    // owner's wake-up carries nothing.
    {
        std::lock_guard<std::mutex> guard(mutex);
        outcomes.push_back({std::move(job.done), error});
    }
    wakeOwner();
}

void ByteWriter::Deliver()
{
    std::deque<Outcome> ready;
    {
        std::lock_guard<std::mutex> guard(mutex);
        ready.swap(outcomes);
    }
    for (Outcome &outcome : ready) {
        if (outcome.done)
            outcome.done(outcome.error);
    }
}

void ByteWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Job job = std::move(queue.front());
        queue.pop_front();
        writing = true;
        lock.unlock();
        const DWORD error = channel.WriteWithin(job.value, limitMs);
        Finish(std::move(job), error);
        lock.lock();
        writing = false;
    }
}
