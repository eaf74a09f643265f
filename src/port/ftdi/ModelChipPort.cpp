#include "port/ftdi/ModelChipPort.h"

#include "port/ftdi/FtdiChips.h"

#include <chrono>
#include <cstdio>

namespace {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CrystalPort::Outcome Failed(std::string text)
{
    return {false, std::move(text)};
}

} // namespace

ModelChipPort::~ModelChipPort()
{
    Close();
}

CrystalPort::Outcome ModelChipPort::Refused() const
{
    const std::lock_guard<std::mutex> guard(lock);
    if (writeFault.empty())
        return {};
    return Failed(writeFault);
}

CrystalPort::Outcome ModelChipPort::Open(const FtdiInterface &where, std::int64_t stepNs,
                                         std::optional<std::uint8_t> firstByte)
{
    Close();
    if (!FtdiClock::CrystalTimed(where.chip))
        return Failed(FtdiRefusalText(where.chip));
    const FtdiClock clock(where.chip, where.interfaceNumber);
    const auto stepTiming = clock.ForStep(stepNs);
    if (!stepTiming) {
        char shortest[32];
        std::snprintf(shortest, sizeof shortest, "%.5g ns", clock.ShortestByteNs());
        return Failed(std::string("The ") + FtdiChipName(where.chip) + " cannot step every " + std::to_string(stepNs) +
                      " ns: its steps are " + shortest + " at the shortest and an hour at the longest.");
    }
    if (Outcome refused = Refused(); !refused.ok)
        return refused;
    timing = *stepTiming;
    open = true;
    position.store(-1);
    underruns.store(0);
    if (firstByte)
        Show(*firstByte, NowNs());
    return {};
}

CrystalPort::Outcome ModelChipPort::Start(ByteSource source, std::int64_t)
{
    if (!open)
        return Failed("No FTDI interface is open.");
    EndPlayer();
    {
        const std::lock_guard<std::mutex> guard(lock);
        error.clear();
    }
    position.store(-1);
    underruns.store(0);
    stopping.store(false);
    player = std::thread([this, source = std::move(source)] { Play(source); });
    return {};
}

void ModelChipPort::Play(ByteSource source)
{
    const auto stepNs = static_cast<std::int64_t>(timing.stepNs);
    std::int64_t dueNs = NowNs();
    std::uint64_t step = 0;
    bool held = false;
    while (!stopping.load()) {
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(dueNs)),
                            [this] { return stopping.load(); });
            if (stopping.load())
                return;
            if (!streamFault.empty()) {
                error = streamFault;
                streamFault.clear();
                const std::string text = error;
                guard.unlock();
                if (onStreamError)
                    onStreamError(text);
                return;
            }
        }
        if (holding.load()) {
            // The chip's buffer is dry: the pins hold, and the stream takes
            // up where it was once fed again.
            if (!held && step > 0)
                underruns.fetch_add(1);
            held = true;
            dueNs = NowNs() + stepNs;
            continue;
        }
        held = false;
        const std::int64_t at = NowNs();
        Show(source(step, at), at);
        position.store(static_cast<std::int64_t>(step));
        ++step;
        dueNs += stepNs;
    }
}

void ModelChipPort::Show(std::uint8_t byte, std::int64_t at)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (timeline.size() < TimelineLimit)
        timeline.push_back({byte, at});
}

void ModelChipPort::EndPlayer()
{
    if (!player.joinable())
        return;
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping.store(true);
    }
    wake.notify_all();
    player.join();
}

CrystalPort::Outcome ModelChipPort::Halt()
{
    if (!open)
        return Failed("No FTDI interface is open.");
    EndPlayer();
    return {};
}

CrystalPort::Outcome ModelChipPort::WriteByte(std::uint8_t byte)
{
    if (!open)
        return Failed("No FTDI interface is open.");
    if (player.joinable())
        return Failed("A byte cannot be written while the pattern streams.");
    if (Outcome refused = Refused(); !refused.ok)
        return refused;
    Show(byte, NowNs());
    return {};
}

void ModelChipPort::Close()
{
    EndPlayer();
    open = false;
}

std::string ModelChipPort::StreamError() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return error;
}

std::vector<ModelChipPort::PinChange> ModelChipPort::Timeline() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return timeline;
}

std::vector<std::uint8_t> ModelChipPort::PinBytes() const
{
    std::vector<std::uint8_t> bytes;
    for (const PinChange &change : Timeline())
        bytes.push_back(change.byte);
    return bytes;
}

void ModelChipPort::FailStream(const std::string &text)
{
    const std::lock_guard<std::mutex> guard(lock);
    streamFault = text;
}

void ModelChipPort::FailWrites(const std::string &text)
{
    const std::lock_guard<std::mutex> guard(lock);
    writeFault = text;
}
