// CrystalPort: a port whose eight pins a chip's own clock times, step by
// step, from a stream of bytes handed over ahead: what the session model
// needs of one, so that the FTDI chip (FtdiBitBang) and a software model of
// it (ModelChipPort) are driven through the same calls.
//
// Threads: every call but the readers named below from the owner's thread;
// the byte source and onStreamError on the port's own thread, which
// onStreamError must not wait for (no Stop or Close there). Errors: an
// Outcome whose text is a whole sentence with the system's words in it.
#pragma once

#include "port/ftdi/FtdiClock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// One interface of an FTDI chip on the bus.
struct FtdiInterface
{
    FtdiChip chip = FtdiChip::FT232H;
    std::string product;     // the USB product string; empty when it could not be read
    std::string serial;      // likewise the serial number
    int interfaceNumber = 1; // 1 (A) to 4 (D)
    char letter = 'A';
    bool crystalTimed = false;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
};

class CrystalPort
{
public:
    struct Outcome
    {
        bool ok = true;
        std::string text; // empty when ok
    };
    // The byte of step `step`, counted from 0 at Start, asked for as it is
    // handed over; `pinsNs` is when the port's clock puts it on the pins, on
    // the steady clock (the chip's, estimated from the bytes ahead of it).
    using ByteSource = std::function<std::uint8_t(std::uint64_t step, std::int64_t pinsNs)>;

    static constexpr std::int64_t DefaultLeadNs = 50'000'000;

    virtual ~CrystalPort() = default;

    // Opens `where` (closing what was open) with its clock set for `stepNs`,
    // then `firstByte` on the pins if one is given. A chip whose clock is not
    // its crystal's is refused before anything is opened.
    virtual Outcome Open(const FtdiInterface &where, std::int64_t stepNs, std::optional<std::uint8_t> firstByte) = 0;
    virtual bool IsOpen() const = 0;
    // The timing set by the last Open.
    virtual const FtdiStepTiming &Timing() const = 0;

    // Streams the source's bytes, one per step, keeping `leadNs` of them
    // ahead of the pins.
    virtual Outcome Start(ByteSource source, std::int64_t leadNs = DefaultLeadNs) = 0;
    // A stream runs (also one that failed, until Stop or Close).
    virtual bool Streaming() const = 0;
    // Ends the stream, if any, and leaves `safeByte` on the pins.
    Outcome Stop(std::uint8_t safeByte)
    {
        if (Outcome halted = Halt(); !halted.ok)
            return halted;
        return WriteByte(safeByte);
    }
    // Ends the stream, if any, and leaves the pins at the step they show:
    // nothing queued plays after it.
    virtual Outcome Halt() = 0;
    // One byte, held on the pins; not while streaming.
    virtual Outcome WriteByte(std::uint8_t byte) = 0;
    // Ends the stream, if any, without a last byte, and releases the port.
    virtual void Close() = 0;

    // Readable on any thread: the step the pins show (-1 before the first),
    // the times the pins went without a new byte when one was due, and the
    // stream's failure (empty while none).
    virtual std::int64_t Position() const = 0;
    virtual std::uint64_t Underruns() const = 0;
    virtual std::string StreamError() const = 0;

    // Called once when the stream fails, with its text; set before Start.
    std::function<void(const std::string &text)> onStreamError;
};
