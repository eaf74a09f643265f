// What a crystal-timed port's stream costs per step on the port's thread: the
// session model's byte source (the pattern's lock, the byte, and the step
// pushed into the record's ring), called back to back by a port that only
// times it, in rounds of as many steps as the ring holds; then the drain of
// those steps into the run's record on this thread. Beside it the byte alone,
// read under the same lock, so the record's share shows. Prints figures;
// asserts nothing.
//
//   bench_CrystalStepCost [ROUNDS]
#include "common/Mutex.h"
#include "rig/Rig.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double NsEach(Clock::duration spent, std::uint64_t count)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()) /
           static_cast<double>(count);
}

// A port that asks for `steps` bytes as fast as it can, on a thread of its
// own, and then shows them all as played.
class TimingPort final : public CrystalPort
{
public:
    TimingPort(std::uint64_t steps, Clock::duration &spent) : steps(steps), spent(spent) {}
    ~TimingPort() override { Halt(); }
    Outcome Open(const FtdiInterface &where, std::int64_t stepNs, std::optional<std::uint8_t>) override
    {
        const std::optional<FtdiStepTiming> set = FtdiClock(where.chip, where.interfaceNumber).ForStep(stepNs);
        if (!set)
            return {false, "no such step"};
        timing = *set;
        open = true;
        return {};
    }
    bool IsOpen() const override { return open; }
    const FtdiStepTiming &Timing() const override { return timing; }
    Outcome Start(ByteSource source, std::int64_t) override
    {
        Halt();
        position = -1;
        thread = std::thread([this, source = std::move(source)] {
            const auto began = Clock::now();
            for (std::uint64_t step = 0; step < steps; ++step)
                source(step, static_cast<std::int64_t>(step) * 1000);
            spent += Clock::now() - began;
            position = static_cast<std::int64_t>(steps) - 1;
        });
        return {};
    }
    bool Streaming() const override { return thread.joinable(); }
    Outcome Halt() override
    {
        if (thread.joinable())
            thread.join();
        return {};
    }
    Outcome WriteByte(std::uint8_t) override { return {}; }
    void Close() override { open = false; }
    std::int64_t Position() const override { return position.load(); }
    std::uint64_t Underruns() const override { return 0; }
    std::string StreamError() const override { return {}; }
    bool Done() const { return position.load() >= 0; }

private:
    std::uint64_t steps;
    Clock::duration &spent;
    FtdiStepTiming timing;
    bool open = false;
    std::atomic<std::int64_t> position{-1};
    std::thread thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    // Within the ring, so no step is lost between two drains.
    constexpr std::uint64_t steps = 200'000;

    Mutex lock;
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Rig rig(lock, timerId, position, [] { return RigSettings{}; });
    std::vector<std::uint8_t> pattern(256);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i);
    rig.store.Replace(pattern);

    Clock::duration sourcing{};
    TimingPort *port = nullptr;
    rig.makeCrystalPort = [&] {
        auto made = std::make_unique<TimingPort>(steps, sourcing);
        port = made.get();
        return made;
    };
    FtdiInterface chip;
    chip.crystalTimed = true;
    if (!rig.OpenCrystal(chip, "FT232H (bench)", 1000, Door::Program).Ok()) {
        std::printf("the port did not open\n");
        return 1;
    }
    Clock::duration draining{};
    std::uint64_t recorded = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!rig.StartCrystal(1000, Door::Program).Ok()) {
            std::printf("the stream did not start\n");
            return 1;
        }
        while (!port->Done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto began = Clock::now();
        recorded += rig.Record().Size();
        draining += Clock::now() - began;
    }
    const std::uint64_t total = steps * static_cast<std::uint64_t>(rounds);
    std::printf("byte source:   %.1f ns per step (lock, byte, push into the ring), %llu steps, %llu recorded\n",
                NsEach(sourcing, total), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(recorded));
    std::printf("drain:         %.1f ns per step into the run's record\n", NsEach(draining, total));

    // The byte alone, as the source reads it.
    const auto began = Clock::now();
    std::uint8_t sum = 0;
    for (std::uint64_t step = 0; step < total; ++step) {
        ScopedLock<Mutex> guard(rig.store.Lock());
        sum = static_cast<std::uint8_t>(sum + rig.store.HeldByte(step % rig.store.HeldSize()));
    }
    std::printf("byte alone:    %.1f ns per step (lock and byte), checksum %u\n", NsEach(Clock::now() - began, total),
                static_cast<unsigned>(sum));
    return 0;
}
