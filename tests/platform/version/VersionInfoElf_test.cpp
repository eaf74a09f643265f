// The version calls read the note back from ELF files: fixtures in every
// class and byte order, files without the note, malformed files, paths that
// are not regular files, and this test executable's own note.
#include "platform/version/ElfNoteReader.h"
#include "platform/version/VersionInfo.h"
#include "platform/version/VersionNote.h"
#include "support/ElfFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>

// This executable carries a note of its own, as the program's executable does.
QUENLOW_VERSION_NOTE(3, 14, 15, 92);

namespace {

// Keeps ok false until the size, load and query calls have succeeded in turn, so a failed read
// can't pass for version 0.0.0.0. Each DWORD packs two version parts, the earlier one in the high
// 16 bits.
struct ReadResult
{
    bool ok = false;
    DWORD ms = 0;
    DWORD ls = 0;
};

// Runs the three calls in the order a caller needs them: ask for the size, load a block of that
// size, query its root. The checks inside are EXPECT because GoogleTest's ASSERT macros can't be
// used in a function that returns a value.
ReadResult ReadThroughCalls(const std::string &path)
{
    ReadResult result;
    // Starts at a nonzero value so that the check for 0 shows the size call stored the handle
    // itself, on failure as well as on success.
    DWORD handle = 77;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0)
        return result;
    auto block = std::make_unique<char[]>(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.get()))
        return result;
    void *fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.get(), "\\", &fixed, &len))
        return result;
    EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(fixed);
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    result = {true, info->dwFileVersionMS, info->dwFileVersionLS};
    return result;
}

// Searches an image with no file involved, which makes thousands of damaged variants cheap to try.
// Each use also checks that the reader never requested bytes beyond the image, so a test that
// expects a rejection also covers how it was reached.
std::optional<VS_FIXEDFILEINFO> FindInMemory(const std::vector<std::uint8_t> &bytes)
{
    const MemoryByteSource source(bytes);
    auto found = FindVersionNote(source);
    EXPECT_EQ(source.OutOfRangeRequests(), 0u) << "the reader asked for bytes outside the image";
    return found;
}

// Gives each test its own temporary directory, which QTemporaryDir removes with the fixture, so
// file names need to be distinct only within a test.
class VersionInfoElf : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::string PathOf(const char *name) const { return dir.filePath(name).toStdString(); }
    std::string WriteFixture(const char *name, const std::vector<std::uint8_t> &bytes)
    {
        const std::string path = PathOf(name);
        WriteFileBytes(path, bytes);
        return path;
    }
};

// sections and segments choose which of the two ELF tables the fixture has; the note can be found
// only through a table that is there.
struct Layout
{
    bool is64;
    bool bigEndian;
    bool sections;
    bool segments;
};

class VersionInfoElfLayouts : public VersionInfoElf, public ::testing::WithParamInterface<Layout>
{};

TEST_P(VersionInfoElfLayouts, ReadsEveryVersionBackExactly)
{
    // The parts at 65535 fill their 16 bits, so a value that is sign-extended, or spills into its
    // neighbour, changes the result.
    const std::uint16_t versions[][4] = {{0, 0, 1, 0}, {2, 5, 0, 17}, {65535, 0, 0, 1}, {65535, 65535, 65535, 65535}};
    for (const auto &v : versions) {
        ElfFixtureOptions options;
        options.is64 = GetParam().is64;
        options.bigEndian = GetParam().bigEndian;
        options.withSectionTable = GetParam().sections;
        options.withProgramHeaders = GetParam().segments;
        std::copy(std::begin(v), std::end(v), options.version);
        const std::string path = WriteFixture("app", BuildElfFixture(options).bytes);

        const ReadResult read = ReadThroughCalls(path);
        ASSERT_TRUE(read.ok) << v[0] << "." << v[1] << "." << v[2] << "." << v[3];
        EXPECT_EQ(read.ms, (DWORD(v[0]) << 16) | v[1]);
        EXPECT_EQ(read.ls, (DWORD(v[2]) << 16) | v[3]);
    }
}

// The first four layouts have both tables, in each pairing of class and byte order. The last three
// leave one table out, so the note must be found through the other alone.
INSTANTIATE_TEST_SUITE_P(AllLayouts, VersionInfoElfLayouts,
                         ::testing::Values(Layout{true, false, true, true}, Layout{true, true, true, true},
                                           Layout{false, false, true, true}, Layout{false, true, true, true},
                                           Layout{true, false, true, false}, Layout{true, false, false, true},
                                           Layout{false, true, false, true}));

TEST_F(VersionInfoElf, FileWithoutTheNoteHasNoVersion)
{
    ElfFixtureOptions options;
    options.withVersionNote = false;
    const std::string path = WriteFixture("plain", BuildElfFixture(options).bytes);

    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
    char block[256] = {};
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, sizeof(block), block));
}

TEST_F(VersionInfoElf, NonElfAndUnreadablePathsHaveNoVersion)
{
    const std::string text = WriteFixture("text", {'h', 'e', 'l', 'l', 'o'});
    const std::string empty = WriteFixture("empty", {});
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A FIFO with no writer would block a plain open; it must not.
    for (const std::string &path :
         {text, empty, fifo, dir.path().toStdString(), PathOf("missing"), std::string("/dev/null"), std::string()})
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u) << path;
    // Stands apart from the loop because a std::string can't be built from a null pointer.
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
}

// Overwrites one byte of a good note per case. The name size is at offset 0, the descriptor size
// at 4, the type at 8 and the name at 12; the 8-byte name puts the descriptor, which begins with
// the signature, at 20. A descriptor size of 48 is 4 short of the 52 bytes of VS_FIXEDFILEINFO.
TEST_F(VersionInfoElf, ForeignOrWrongNotesAreNotTakenForTheVersion)
{
    const ElfFixture base = BuildElfFixture({});
    const std::size_t note = base.versionNote;
    struct Case
    {
        const char *what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"other note type", note + 8, 2},
        {"other note name", note + 12, 'q'},
        {"bad signature", note + 20, 0},
        {"short descriptor", note + 4, 48},
    };
    for (const Case &c : cases) {
        // A fresh copy per case keeps each image down to a single wrong byte.
        std::vector<std::uint8_t> bytes = base.bytes;
        bytes[c.at] = c.value;
        EXPECT_FALSE(FindInMemory(bytes)) << c.what;
    }
}

TEST_F(VersionInfoElf, TruncatedFilesAreRejectedAtEveryLength)
{
    for (bool is64 : {true, false}) {
        ElfFixtureOptions options;
        options.is64 = is64;
        const std::vector<std::uint8_t> full = BuildElfFixture(options).bytes;
        // Without this check the loop below would also pass if the uncut fixture were unreadable.
        ASSERT_TRUE(FindInMemory(full));
        for (std::size_t length = 0; length < full.size(); ++length) {
            const std::vector<std::uint8_t> cut(full.begin(), full.begin() + length);
            EXPECT_FALSE(FindInMemory(cut)) << "length " << length;
        }
    }
    // The same cut, one byte short of the end, made once through a real file.
    ElfFixtureOptions options;
    std::vector<std::uint8_t> cut = BuildElfFixture(options).bytes;
    cut.resize(cut.size() - 1);
    EXPECT_EQ(GetFileVersionInfoSizeA(WriteFixture("cut", cut).c_str(), nullptr), 0u);
}

// Offsets here are those of the 64-bit layout: 58 is the header's section entry size, normally 64,
// while 24 and 32 within a section header are its file offset and size. When the section count is
// 0, the real count is taken from the size field of section 0, hence the patch at sectionTable +
// 32.
TEST_F(VersionInfoElf, LyingSectionTablesAreRejected)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const ElfFixture base = BuildElfFixture({});
    const std::uint64_t size = base.bytes.size();
    const std::size_t sh = base.versionSectionHeader;
    struct Patch
    {
        std::size_t at;
        std::uint64_t value;
        unsigned width;
    };
    struct Case
    {
        const char *what;
        std::vector<Patch> patches;
    };
    // The wrapping cases defeat a plain "offset + size <= file size" test. A table at kMax - 10
    // with one 64-byte entry ends at 53 modulo 2^64, and a note size of kMax ends one byte before
    // its own offset. A count of kMax / 2 times 64 wraps to 2^64 - 64, and adding the table offset
    // wraps again.
    const Case cases[] = {
        {"table past the end", {{base.shoffField, size, 8}}},
        {"table offset wraps round", {{base.shoffField, kMax - 10, 8}}},
        {"too many sections", {{base.shnumField, 0xFFFF, 2}}},
        {"extended count, none given", {{base.shnumField, 0, 2}}},
        {"extended count too large", {{base.shnumField, 0, 2}, {base.sectionTable + 32, kMax / 2, 8}}},
        {"wrong entry size", {{58, 63, 2}}},
        {"note section past the end", {{sh + 24, size, 8}}},
        {"note section too long", {{sh + 32, size, 8}}},
        {"note offset plus size wraps round", {{sh + 24, kMax - 3, 8}}},
        {"note size wraps round", {{sh + 32, kMax, 8}}},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> bytes = base.bytes;
        // Patches are stored low byte first, matching the fixture's byte order: 63 in two bytes
        // becomes 3F 00.
        for (const Patch &p : c.patches)
            for (unsigned i = 0; i < p.width; ++i)
                bytes[p.at + i] = static_cast<std::uint8_t>(p.value >> (8 * i));
        EXPECT_FALSE(FindInMemory(bytes)) << c.what;
        EXPECT_EQ(GetFileVersionInfoSizeA(WriteFixture("lying", bytes).c_str(), nullptr), 0u) << c.what;
    }
}

TEST_F(VersionInfoElf, NoteSizesThatOverrunTheirSectionAreRejected)
{
    const ElfFixture base = BuildElfFixture({});
    // The name really takes 8 bytes, so 9 is the smallest excess. Rounding 0xFFFFFFFF up to a
    // multiple of four in 32 bits gives 0, and 0xFFFFFFF0 plus the 12-byte header and 52-byte
    // descriptor wraps to 48, so the sums need a wider type.
    for (std::uint32_t nameSize : {9u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> bytes = base.bytes;
        for (unsigned i = 0; i < 4; ++i)
            bytes[base.versionNote + i] = static_cast<std::uint8_t>(nameSize >> (8 * i));
        EXPECT_FALSE(FindInMemory(bytes)) << nameSize;
    }
    // 56 is the next multiple of four after the true 52, so the excess can't be taken for padding;
    // 0x7FFFFFFF is the largest signed 32-bit value.
    for (std::uint32_t descSize : {56u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> bytes = base.bytes;
        for (unsigned i = 0; i < 4; ++i)
            bytes[base.versionNote + 4 + i] = static_cast<std::uint8_t>(descSize >> (8 * i));
        EXPECT_FALSE(FindInMemory(bytes)) << descSize;
    }
}

TEST_F(VersionInfoElf, BlockQueriesOnlyTheRootAndOnlyOurBlocks)
{
    ElfFixtureOptions options;
    options.version[0] = 2;
    options.version[1] = 5;
    options.version[2] = 0;
    options.version[3] = 17;
    const std::string path = WriteFixture("app", BuildElfFixture(options).bytes);
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);

    auto block = std::make_unique<char[]>(size);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.get())) << "a short buffer is refused";
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size, nullptr));
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.get()));

    void *value = nullptr;
    UINT len = 0;
    EXPECT_FALSE(VerQueryValueA(block.get(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &len));
    EXPECT_FALSE(VerQueryValueA(block.get(), "", &value, &len));
    EXPECT_FALSE(VerQueryValueA(block.get(), nullptr, &value, &len));
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &len));

    // VerQueryValueA is given no block length, so it has to recognise a block by its contents;
    // this one was never filled by GetFileVersionInfoA.
    auto foreign = std::make_unique<char[]>(size);
    std::fill_n(foreign.get(), size, '\0');
    EXPECT_FALSE(VerQueryValueA(foreign.get(), "\\", &value, &len));

    ASSERT_TRUE(VerQueryValueA(block.get(), "\\", &value, &len));
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(value)->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(value)->dwFileVersionLS, 0x00000011u);
}

TEST_F(VersionInfoElf, ReadsTheNoteTheLinkerPutIntoThisExecutable)
{
    const ReadResult read = ReadThroughCalls("/proc/self/exe");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.ms, 0x0003000Eu);
    EXPECT_EQ(read.ls, 0x000F005Cu);
}

TEST_F(VersionInfoElf, TheProgramExecutableCarriesTheProjectVersion)
{
    // The test executables sit one folder below the program's in the build tree.
    char self[4096] = {};
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    std::string path(self, static_cast<std::size_t>(n));
    // The first cut drops the file name and the second the folder: /b/tests/t becomes /b/tests,
    // then /b/quenlow.
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/')) + "/quenlow";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        GTEST_SKIP() << "the program is not built: " << path;

    // The expected version is the one the project file declares.
    QFile project(QDir::cleanPath(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../CMakeLists.txt")));
    ASSERT_TRUE(project.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch match =
        QRegularExpression(R"(project\(quenlow VERSION (\d+)\.(\d+)\.(\d+)\.(\d+))").match(project.readAll());
    // Must stop the test here, since captures of a failed match are empty and would convert to 0.
    ASSERT_TRUE(match.hasMatch());

    const ReadResult read = ReadThroughCalls(path);
    ASSERT_TRUE(read.ok) << path;
    EXPECT_EQ(read.ms, (match.captured(1).toUInt() << 16) | match.captured(2).toUInt());
    EXPECT_EQ(read.ls, (match.captured(3).toUInt() << 16) | match.captured(4).toUInt());
}

} // namespace
