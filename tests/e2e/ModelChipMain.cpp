// quenlow-model-chip: the whole program, windows and all, with one FT232H in
// its port list whose crystal-timed port is the software chip (ModelChipPort)
// instead of a chip on USB, so that a journey on the desktop can play through
// that port and read back what its pins showed. Test-only: never installed.
//
// QUENLOW_MODEL_CHIP_PINS names the file the pins' bytes go to, one byte per
// step shown, in order: written whole (then renamed over the file) each time
// the owner stops the stream, puts a byte on the pins or closes the port, so
// the file always holds the pins as they stand after the last of those. Each
// open makes a new chip, whose bytes replace those of the one before.
#include "app/Application.h"
#include "port/ftdi/FtdiClock.h"
#include "port/ftdi/ModelChipPort.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The serial number the entry shows: "FT232H (serial QLE2E001, crystal-timed)".
constexpr const char *chipSerial = "QLE2E001";

// The rig's port: every call goes to the software chip, and the pins are
// written out as the owner's calls leave them.
class RecordedChip final : public CrystalPort
{
public:
    explicit RecordedChip(std::string pinsFile) : pinsFile(std::move(pinsFile)) {}
    ~RecordedChip() override
    {
        chip.Close();
        WritePins();
    }
    RecordedChip(const RecordedChip &) = delete;
    RecordedChip &operator=(const RecordedChip &) = delete;

    Outcome Open(const FtdiInterface &where, std::int64_t stepNs, std::optional<std::uint8_t> firstByte) override
    {
        return chip.Open(where, stepNs, firstByte);
    }
    bool IsOpen() const override { return chip.IsOpen(); }
    const FtdiStepTiming &Timing() const override { return chip.Timing(); }
    Outcome Start(ByteSource source, std::int64_t leadNs) override
    {
        // The rig sets its handler on this port, after Open.
        chip.onStreamError = onStreamError;
        return chip.Start(std::move(source), leadNs);
    }
    bool Streaming() const override { return chip.Streaming(); }
    Outcome Halt() override
    {
        const Outcome halted = chip.Halt();
        WritePins();
        return halted;
    }
    Outcome WriteByte(std::uint8_t byte) override
    {
        const Outcome written = chip.WriteByte(byte);
        WritePins();
        return written;
    }
    void Close() override
    {
        chip.Close();
        WritePins();
    }
    std::int64_t Position() const override { return chip.Position(); }
    std::uint64_t Underruns() const override { return chip.Underruns(); }
    std::string StreamError() const override { return chip.StreamError(); }

private:
    // Whole or not at all: a reader never sees half of it. A failure is said
    // on stderr, and the journey then finds the bytes missing.
    void WritePins() const
    {
        if (pinsFile.empty())
            return;
        const std::vector<std::uint8_t> bytes = chip.PinBytes();
        const std::string part = pinsFile + ".part";
        std::FILE *file = std::fopen(part.c_str(), "wb");
        bool ok = file != nullptr;
        if (file) {
            ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            ok = std::fclose(file) == 0 && ok;
        }
        if (!ok || std::rename(part.c_str(), pinsFile.c_str()) != 0)
            std::perror(("quenlow-model-chip: " + pinsFile).c_str());
    }

    ModelChipPort chip;
    std::string pinsFile;
};

} // namespace

int main(int argc, char **argv)
{
    const char *pins = std::getenv("QUENLOW_MODEL_CHIP_PINS");
    DeviceSeams seams;
    seams.listCrystal = [] {
        FtdiInterface where;
        where.chip = FtdiChip::FT232H;
        where.serial = chipSerial;
        where.crystalTimed = FtdiClock::CrystalTimed(where.chip);
        where.bus = 1;
        where.address = 2;
        return std::vector<FtdiInterface>{where};
    };
    seams.makeCrystalPort = [file = std::string(pins ? pins : "")] { return std::make_unique<RecordedChip>(file); };
    return RunQuenlow(argc, argv, seams);
}
