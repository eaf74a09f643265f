// Bad INI files: a seeded run of mutated files and a list of nasty ones. No
// crash, no hang, defaults for what does not convert, and writes that still
// land where they should.
#include "platform/profile/IniFile.h"
#include "platform/profile/PrivateProfile.h"

#include "support/ProfileInputCheck.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {
// Feeds damaged profile texts to CheckProfileInput and, through real files, to TIniFile. One test
// mutates these seeds with a random generator of fixed seed and sends a share of the results
// through a file; the other runs a table of extreme texts, each of which must give the expected
// reads and still accept writes. Helpers build the large texts, so the inputs do not change from
// run to run.
const std::string seeds[] = {
    "; Quenlow\r\n[frmMain]\r\nAppWidth=350\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
    "Maximized=0\r\nAlwaysOnTop=0\r\n\r\n[Logging]\r\nLogToFile=0\r\nMaxUiLogLines=1000\r\n",
    "[FRMMAIN]\nappwidth = 0x200\n[other]\nx=1\n[Logging]\nLogToFile=true\nMaxUiLogLines=-1",
    "\xEF\xBB\xBF[frmMain]\r\n  AppWidth\t=\t$1F4  \r\n;c\r\n[frmMain]\r\nAppWidth=1\r\n",
};

// Works on its own copy of the text and applies one to six random edits in a row, each to the
// result of the one before.
std::string Mutate(std::string text, std::mt19937 &rng)
{
    static const char interesting[] = {'[', ']', '=', ';', '\r', '\n',   '\0',   ' ',    '\t',
                                       '$', 'x', '-', '0', '9',  '\xEF', '\xBB', '\xBF', '\xFF'};
    // Gives an index from 0 to n - 1, and 0 for an n of 0, where the distribution's upper bound
    // would wrap around.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int rounds = 1 + static_cast<int>(pick(6));
    for (int r = 0; r < rounds; ++r) {
        // The end itself is a possible position, so inserts can append; erase, substr and resize
        // also accept it.
        const std::size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0: // flip a byte
            // With an empty text there is no byte to flip, and the round passes without a change.
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1: // insert an interesting byte
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), interesting[pick(sizeof interesting)]);
            break;
        case 2: // insert a random byte
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(pick(256)));
            break;
        case 3: // erase a range
            // Takes out 0 to 15 bytes; erase stops at the end of the text by itself.
            text.erase(at, pick(16));
            break;
        case 4: // repeat a range
            // substr makes a copy of up to 63 bytes first, so inserting into the same string is
            // sound.
            text.insert(at, text.substr(pick(text.size() + 1), pick(64)));
            break;
        default: // cut the end
            text.resize(at);
            break;
        }
    }
    return text;
}

TEST(ProfileBadInput, SeededMutationsKeepTheRules)
{
    std::mt19937 rng(20240611);
    ScratchFolder folder;
    const std::string path = folder.Path("fuzz.ini");
    for (int i = 0; i < 4000; ++i) {
        const std::string text = Mutate(seeds[i % std::size(seeds)], rng);
        const std::string problem = CheckProfileInput(text);
        // An empty string means that no rule was broken; otherwise it says what went wrong, and
        // the case number finds the same input again.
        ASSERT_TRUE(problem.empty()) << "case " << i << ": " << problem;

        // Every few cases, the whole road through a real file.
        if (i % 40 == 0) {
            // This happens in 100 of the 4000 cases. As 40 leaves 1 when divided by 3, cases 0, 40
            // and 80 use the first, second and third seed in turn.
            WriteFileBytes(path, text);
            TIniFile ini(path);
            (void)ini.ReadInteger("frmMain", "AppWidth", 350);
            (void)ini.ReadBool("Logging", "LogToFile", false);
            ASSERT_TRUE(ini.WriteInteger("frmMain", "AppHeight", 321)) << "case " << i;
            // Asks in other letter case than the write used, so the value must be found by the
            // same name rule even in a damaged file.
            EXPECT_EQ(ini.ReadInteger("FRMMAIN", "appheight", 0), 321) << "case " << i;
        }
    }
}

std::string Binary(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char &c : out)
        c = static_cast<char>(rng());
    return out;
}

// The wanted section comes last, so a lookup has to get past all the others, which each hold a key
// of their own.
std::string ManySections(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    return out + "[frmMain]\r\nAppWidth=400\r\n";
}

struct NastyCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    std::string text;
    std::int32_t appWidth; // read with default 350
};

class ProfileNasty : public ::testing::TestWithParam<NastyCase>
{};

TEST_P(ProfileNasty, ReadsDefaultsAndStillWrites)
{
    const NastyCase &c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.Path("nasty.ini");
    WriteFileBytes(path, c.text);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("frmMain", "AppWidth", 350), c.appWidth);
    EXPECT_EQ(ini.ReadInteger("Logging", "MaxUiLogLines", 1000), 1000);

    // Neither write may depend on the damage: a section or key that cannot be found has to be
    // added, and must then be found by the reads below.
    ASSERT_TRUE(ini.WriteInteger("Logging", "MaxUiLogLines", 5));
    ASSERT_TRUE(ini.WriteInteger("frmMain", "AppWidth", 260));
    EXPECT_EQ(ini.ReadInteger("Logging", "MaxUiLogLines", 1000), 5);
    EXPECT_EQ(ini.ReadInteger("frmMain", "AppWidth", 350), 260);
    EXPECT_EQ(CheckProfileInput(c.text), "");
}

// The NUL cases need the s suffix, or the text would end at the first NUL, and their literals are
// split because "\0" followed by digits would be read as a longer octal escape. A NUL inside the
// number spoils it, so "4", NUL, "00" gives 350, neither 4 nor 400. A million nines do not fit an
// integer and give the default as well. A lone carriage return ends no line, so in the last row
// AppWidth never becomes a key.
const NastyCase nastyCases[] = {
    {"Empty", "", 350},
    {"Binary", Binary(64 * 1024, 1), 350},
    {"NulBytes",
     "[frmMain]\0\r\nAppWidth=\0"
     "400\r\n\0\0\0"s,
     350},
    {"NulInsideNumber",
     "[frmMain]\r\nAppWidth=4\0"
     "00\r\n"s,
     350},
    {"MegabyteLine", "[frmMain]\r\nJunk=" + std::string(1 << 20, 'j') + "\r\nAppWidth=400\r\n", 400},
    {"MegabyteValue", "[frmMain]\r\nAppWidth=" + std::string(1 << 20, '9') + "\r\n", 350},
    {"MegabyteWithoutLineEnd", std::string(1 << 20, '['), 350},
    {"TenThousandSections", ManySections(10000), 400},
    {"NoFinalLineEnd", "[frmMain]\r\nAppWidth=400", 400},
    {"OnlyLineEnds", std::string(100000, '\n'), 350},
    {"LoneCarriageReturns", "[frmMain]\rAppWidth=400\r", 350},
};

// Names the tests by their row instead of by index.
INSTANTIATE_TEST_SUITE_P(Table, ProfileNasty, ::testing::ValuesIn(nastyCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
