// A crystal-timed port that forwards to a software chip the test keeps, so
// that the chip's pins can be read after the rig has closed and dropped its
// port. A test's port that does more on a call overrides it and forwards here.
#pragma once

#include "port/ftdi/ModelChipPort.h"

#include <utility>

class BorrowedChip : public CrystalPort
{
public:
    explicit BorrowedChip(ModelChipPort &chip) : chip(chip) {}
    Outcome Open(const FtdiInterface &where, std::int64_t stepNs, std::optional<std::uint8_t> firstByte) override
    {
        return chip.Open(where, stepNs, firstByte);
    }
    bool IsOpen() const override { return chip.IsOpen(); }
    const FtdiStepTiming &Timing() const override { return chip.Timing(); }
    Outcome Start(ByteSource source, std::int64_t leadNs) override
    {
        chip.onStreamError = onStreamError;
        return chip.Start(std::move(source), leadNs);
    }
    bool Streaming() const override { return chip.Streaming(); }
    Outcome Halt() override { return chip.Halt(); }
    Outcome WriteByte(std::uint8_t byte) override { return chip.WriteByte(byte); }
    void Close() override { chip.Close(); }
    std::int64_t Position() const override { return chip.Position(); }
    std::uint64_t Underruns() const override { return chip.Underruns(); }
    std::string StreamError() const override { return chip.StreamError(); }

private:
    ModelChipPort &chip;
};
