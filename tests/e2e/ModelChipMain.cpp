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
#include "support/BorrowedChip.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The serial number the entry shows: "FT232H (serial QLE2E001, crystal-timed)".
constexpr const char *chipSerial = "QLE2E001";

// The software chip, made before the port that forwards to it.
struct OwnedChip
{
    ModelChipPort model;
};

// The rig's port: every call goes to the software chip, and the pins are
// written out as the owner's calls leave them.
class RecordedChip final : private OwnedChip, public BorrowedChip
{
public:
    explicit RecordedChip(std::string pinsFile) : BorrowedChip(model), pinsFile(std::move(pinsFile)) {}
    ~RecordedChip() override
    {
        model.Close();
        WritePins();
    }
    RecordedChip(const RecordedChip &) = delete;
    RecordedChip &operator=(const RecordedChip &) = delete;

    Outcome Halt() override
    {
        const Outcome halted = BorrowedChip::Halt();
        WritePins();
        return halted;
    }
    Outcome WriteByte(std::uint8_t byte) override
    {
        const Outcome written = BorrowedChip::WriteByte(byte);
        WritePins();
        return written;
    }
    void Close() override
    {
        BorrowedChip::Close();
        WritePins();
    }

private:
    // Whole or not at all: a reader never sees half of it. A failure is said
    // on stderr, and the journey then finds the bytes missing.
    void WritePins() const
    {
        if (pinsFile.empty())
            return;
        const std::vector<std::uint8_t> bytes = model.PinBytes();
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
