// ModelChipPort: an FTDI H-series chip in asynchronous bit-bang mode as
// software, behind the same calls as the chip (CrystalPort), for the window's
// and the session model's tests and for running without a chip. No USB.
//
// Open takes the chip's clock (FtdiClock) for the step asked and refuses the
// chips FtdiBitBang refuses, with the same text. While it streams, a thread of
// its own asks the source for one byte per step, at the step's time on the
// host's steady clock, and puts it on the pins; a step it wakes late for is
// played at once, so no step is lost. What the pins showed is kept in
// memory: each byte with its time, at most TimelineLimit of them (later ones
// are not kept).
//
// Faults on purpose: HoldFeeding keeps the source from being asked (the pins
// hold the last byte, and one underrun is counted per held spell in which a
// step fell due); FailStream makes the stream fail at its next step with the
// given text, as an unplugged chip does; FailWrites makes Open, Stop and
// WriteByte fail.
//
// Threads: as CrystalPort; Timeline and the fault hooks on any thread.
#pragma once

#include "port/ftdi/CrystalPort.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ModelChipPort final : public CrystalPort
{
public:
    struct PinChange
    {
        std::uint8_t byte = 0;
        std::int64_t atNs = 0; // on the steady clock
    };
    static constexpr std::size_t TimelineLimit = 1'000'000;

    ModelChipPort() = default;
    ~ModelChipPort() override;
    ModelChipPort(const ModelChipPort &) = delete;
    ModelChipPort &operator=(const ModelChipPort &) = delete;

    Outcome Open(const FtdiInterface &where, std::int64_t stepNs, std::optional<std::uint8_t> firstByte) override;
    bool IsOpen() const override { return open; }
    const FtdiStepTiming &Timing() const override { return timing; }
    Outcome Start(ByteSource source, std::int64_t leadNs = DefaultLeadNs) override;
    bool Streaming() const override { return player.joinable(); }
    Outcome Halt() override;
    Outcome WriteByte(std::uint8_t byte) override;
    void Close() override;
    std::int64_t Position() const override { return position.load(); }
    std::uint64_t Underruns() const override { return underruns.load(); }
    std::string StreamError() const override;

    // The pins' bytes in the order they showed, with their times.
    std::vector<PinChange> Timeline() const;
    // The bytes alone, in that order.
    std::vector<std::uint8_t> PinBytes() const;
    void HoldFeeding(bool hold) { holding.store(hold); }
    void FailStream(const std::string &text);
    void FailWrites(const std::string &text);

private:
    void Play(ByteSource source);
    void Show(std::uint8_t byte, std::int64_t atNs);
    void EndPlayer();
    Outcome Refused() const;

    bool open = false;
    FtdiStepTiming timing;
    std::atomic<std::int64_t> position{-1};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> holding{false};
    mutable std::mutex lock; // guards what follows
    std::condition_variable wake;
    std::vector<PinChange> timeline;
    std::string streamFault;
    std::string writeFault;
    std::string error;
    std::thread player;
};
