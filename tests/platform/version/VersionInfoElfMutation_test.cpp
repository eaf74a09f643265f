// Seeded random mutations of well-formed ELF images: whatever the bytes say,
// the reader must neither crash nor ask for a byte outside the image. A few
// hundred of the mutants also go through real files and the public calls.
#include "platform/version/ElfNoteReader.h"
#include "platform/version/VersionInfo.h"
#include "support/ElfFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

// Damages valid ELF images at random and checks that the version note search never requests bytes
// beyond the image. Each round copies one of eight fixtures, applies up to four edits and searches
// the result through a MemoryByteSource, which counts requests out of range. Every sixteenth
// mutant also goes through a file and the GetFileVersionInfo calls. One generator with a fixed
// seed serves all rounds, so reaching a given mutant again means replaying those before it.
std::vector<std::uint8_t> Mutate(const ElfFixture &base, std::mt19937 &random)
{
    std::vector<std::uint8_t> bytes = base.bytes;
    const std::uint64_t size = bytes.size();
    // Values at the edges of range checks: around the unedited image's size, and near the limits
    // of the integer types. Adding 8 to ~0ull - 7, for example, wraps to 0.
    const std::uint64_t interesting[] = {0,        1,    3,        4,       8,          12,         0x7F,
                                         0x80,     0xFF, 0xFFFF,   0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                         size - 1, size, size + 1, ~0ull,   ~0ull - 7,  1ull << 63};
    // Most mutations land in the headers and tables, where the claims are.
    const std::size_t hot[] = {16,
                               24,
                               28,
                               32,
                               40,
                               44,
                               46,
                               48,
                               52,
                               54,
                               56,
                               58,
                               60,
                               base.sectionTable,
                               base.versionSectionHeader,
                               base.versionNote};
    const int edits = 1 + static_cast<int>(random() % 4);
    // An earlier edit may have cut the image to nothing, and the modulo below would then divide by
    // zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        std::size_t at = random() % bytes.size();
        // The hot offsets come from the unedited fixture and can lie past the end after a cut,
        // hence the clamp to the last byte.
        if (random() % 2 == 0)
            at = std::min<std::size_t>(hot[random() % std::size(hot)] + random() % 40, bytes.size() - 1);
        switch (random() % 4) {
        case 0:
            bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 1: {
            const unsigned width = 1u << (random() % 4);
            const std::uint64_t value = interesting[random() % std::size(interesting)];
            // Writes 1, 2, 4 or 8 bytes, lowest first whatever the image's byte order, and drops
            // those past the end.
            for (unsigned i = 0; i < width && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
        case 2:
            // The new length runs from 0 to the current size, both included.
            bytes.resize(random() % (bytes.size() + 1));
            break;
        default:
            bytes.resize(bytes.size() + random() % 64, static_cast<std::uint8_t>(random()));
            break;
        }
    }
    return bytes;
}

TEST(VersionInfoElfMutation, NoMutantIsReadOutsideItsBytes)
{
    std::vector<ElfFixture> seeds;
    for (bool is64 : {true, false})
        for (bool big : {false, true})
            for (bool sections : {true, false}) {
                ElfFixtureOptions options;
                options.is64 = is64;
                options.bigEndian = big;
                options.withSectionTable = sections;
                seeds.push_back(BuildElfFixture(options));
            }

    QTemporaryDir dir;
    const std::string path = dir.filePath("mutant").toStdString();
    std::mt19937 random(20240611);
    int found = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::vector<std::uint8_t> bytes = Mutate(seeds[i % seeds.size()], random);
        const MemoryByteSource source(bytes);
        if (FindVersionNote(source))
            ++found;
        ASSERT_EQ(source.OutOfRangeRequests(), 0u) << "mutant " << i;

        if (i % 16 == 0) {
            WriteFileBytes(path, bytes);
            const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
            // Zero is an acceptable answer for a damaged file, but a size once reported must be
            // followed by a successful read.
            if (size > 0) {
                std::vector<char> block(size);
                ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
            }
        }
    }
    // Harmless mutants still read: the run covered the paths past the checks.
    EXPECT_GT(found, 100);
    // At least one mutant must lose its note, or the edits would have had no effect on the search.
    EXPECT_LT(found, 4000);
}

} // namespace
