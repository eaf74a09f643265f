// AppSettings on real INI files: what each stored text loads as (on a pinned
// 1920 x 1080 screen), and exactly what Save writes or refuses to write.
#include "app/Settings.h"

#include "platform/profile/PrivateProfile.h"
#include "support/ScratchFolder.h"
#include "ui/window/SystemMetrics.h"

#include <QSize>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sys/stat.h>

// GoogleTest prints a record through this operator when a comparison fails, instead of dumping raw
// bytes. It stands outside the unnamed namespace below because the lookup goes by the argument's
// type, so it has to be in the namespace of AppSettings.
std::ostream &operator<<(std::ostream &out, const AppSettings &s)
{
    // Height comes before width here, as in the record's own initialiser order. The safe state is
    // cast because a scoped enum has no stream output of its own.
    return out << "{x " << s.appPositionX << ", y " << s.appPositionY << ", h " << s.appHeight << ", w " << s.appWidth
               << ", max " << s.maximized << ", top " << s.alwaysOnTop << ", log " << s.logToFile << ", lines "
               << s.maxUiLogLines << ", safe " << static_cast<int>(s.safeState) << ", events " << s.logEvents
               << ", port " << s.port << ", baud " << s.baudRate << ", wait " << s.openWaitMs << ", dtr/rts "
               << s.raiseDtrRts << "}";
}

namespace {
// The values are positional: x, y, height, width, maximized, on top, log to file, log lines.
// Height is therefore 300 and width 350, although the file stores the width first. The options
// after these eight are not named and take the initial values AppSettings gives them.
const AppSettings defaults{30, 30, 300, 350, false, false, false, 1000};

// Copies the defaults and lets the caller alter the copy, so an expected record names just the
// fields its case is about. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture anything.
AppSettings With(void (*change)(AppSettings &))
{
    AppSettings s = defaults;
    change(s);
    return s;
}

// Loading limits size and position by the screen, so the screen is pinned to make the expected
// numbers the same on any machine.
class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override { SetScreenSizeOverride(QSize(1920, 1080)); }
    // The override outlives the fixture object, so it is lifted here to keep the pinned size from
    // reaching tests that run later in the same process.
    void TearDown() override { SetScreenSizeOverride(std::nullopt); }

    ScratchFolder folder;
    // Built from the folder, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    std::string ini = folder.Path("quenlow.ini");
};

struct LoadCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table.
    const char *name;
    std::optional<std::string> text; // nothing: no file at all
    AppSettings expected;
};

// Joins the scratch file and pinned screen with a table row as the parameter. Both tables below
// run through this one suite.
class SettingsLoad : public SettingsFile, public ::testing::WithParamInterface<LoadCase>
{};

TEST_P(SettingsLoad, GivesTheRecord)
{
    const LoadCase &c = GetParam();
    if (c.text)
        WriteFileBytes(ini, *c.text);
    AppSettings loaded{};
    // A missing file is no failure: Load returns true for it as well and gives the defaults.
    EXPECT_TRUE(loaded.Load(ini));
    EXPECT_EQ(loaded, c.expected);
    if (c.text)
        EXPECT_EQ(ReadFileBytes(ini), *c.text) << "Load never writes";
    else
        EXPECT_TRUE(folder.Entries().empty()) << "Load never writes";
}

// A size may exceed the screen by 20: width 1940 stays, 1941 falls back to the minimum of 250, not
// to the screen's width. A negative position becomes 0, but a window past the right or bottom edge
// is moved back by its size: 1920 - 350 = 1570 and 1080 - 300 = 780. That move has the last word,
// so width 1940 ends at x = 1920 - 1940 = -20. The positions near the 32-bit limit would overflow
// if the size were added to them in a signed 32-bit integer.
const LoadCase loadCases[] = {
    {"NoFile", std::nullopt, defaults},
    {"EmptyFile", "", defaults},
    {"WidthBelowMinimum", "[frmMain]\r\nAppWidth=100\r\n", With([](AppSettings &s) { s.appWidth = 250; })},
    {"WidthScreenPlus20Stays", "[frmMain]\r\nAppWidth=1940\r\n",
     With([](AppSettings &s) { s.appWidth = 1940, s.appPositionX = -20; })},
    {"WidthScreenPlus21IsMinimum", "[frmMain]\r\nAppWidth=1941\r\n", With([](AppSettings &s) { s.appWidth = 250; })},
    {"HeightBelowMinimum", "[frmMain]\r\nAppHeight=50\r\n", With([](AppSettings &s) { s.appHeight = 200; })},
    {"HeightScreenPlus21IsMinimum", "[frmMain]\r\nAppHeight=1101\r\n", With([](AppSettings &s) { s.appHeight = 200; })},
    {"HeightScreenPlus20Stays", "[frmMain]\r\nAppHeight=1100\r\n",
     With([](AppSettings &s) { s.appHeight = 1100, s.appPositionY = -20; })},
    {"NegativeLeftIsZero", "[frmMain]\r\nAppPositionX=-5\r\nAppPositionY=-7\r\n",
     With([](AppSettings &s) { s.appPositionX = 0, s.appPositionY = 0; })},
    {"LeftPastScreenEdge", "[frmMain]\r\nAppPositionX=5000\r\nAppWidth=350\r\n",
     With([](AppSettings &s) { s.appPositionX = 1570; })},
    {"TopPastScreenEdge", "[frmMain]\r\nAppPositionY=5000\r\n", With([](AppSettings &s) { s.appPositionY = 780; })},
    {"WiderThanScreenAtZero", "[frmMain]\r\nAppWidth=1930\r\nAppPositionX=0\r\n",
     With([](AppSettings &s) { s.appWidth = 1930, s.appPositionX = -10; })},
    {"PositionNearInt32Limit", "[frmMain]\r\nAppPositionX=2147483647\r\nAppPositionY=2147483600\r\n",
     With([](AppSettings &s) { s.appPositionX = 1570, s.appPositionY = 780; })},
    {"HexWidth", "[frmMain]\r\nAppWidth=0x200\r\n", With([](AppSettings &s) { s.appWidth = 512; })},
    {"BoolAsTextIsDefault", "[Logging]\r\nLogToFile=true\r\n", defaults},
    {"BoolTwoIsTrue", "[Logging]\r\nLogToFile=2\r\n", With([](AppSettings &s) { s.logToFile = true; })},
    {"BoolMinusOneIsTrue", "[frmMain]\r\nMaximized=-1\r\nAlwaysOnTop=1\r\n",
     With([](AppSettings &s) { s.maximized = true, s.alwaysOnTop = true; })},
    {"QuotedValues", "[frmMain]\r\nAlwaysOnTop=\"1\"\r\nAppHeight='400'\r\n[Logging]\r\nMaxUiLogLines=\" 50\"\r\n",
     With([](AppSettings &s) { s.alwaysOnTop = true, s.appHeight = 400, s.maxUiLogLines = 50; })},
    {"LinesMinusOne", "[Logging]\r\nMaxUiLogLines=-1\r\n", With([](AppSettings &s) { s.maxUiLogLines = 4294967295u; })},
    {"LinesTakenWithoutRangeCheck", "[Logging]\r\nMaxUiLogLines=0\r\n",
     With([](AppSettings &s) { s.maxUiLogLines = 0; })},
    {"NotANumberIsDefault", "[frmMain]\r\nAppWidth=wide\r\nAppHeight=\r\n", defaults},
    {"KeysInWrongSection", "[Logging]\r\nAppWidth=400\r\n[frmMain]\r\nLogToFile=1\r\n", defaults},
    {"MixedCaseNames", "[FRMMAIN]\r\nappwidth=400\r\nAPPPOSITIONY=40\r\n[logging]\r\nlogtofile=1\r\n",
     With([](AppSettings &s) { s.appWidth = 400, s.appPositionY = 40, s.logToFile = true; })},
    {"CrLfFile",
     "[frmMain]\r\nAppWidth=500\r\nAppHeight=400\r\nAppPositionX=10\r\nAppPositionY=20\r\nMaximized=1\r\n"
     "AlwaysOnTop=1\r\n[Logging]\r\nLogToFile=1\r\nMaxUiLogLines=50\r\n",
     AppSettings{10, 20, 400, 500, true, true, true, 50}},
    {"LfFile",
     "[frmMain]\nAppWidth=500\nAppHeight=400\nAppPositionX=10\nAppPositionY=20\nMaximized=1\n"
     "AlwaysOnTop=1\n[Logging]\nLogToFile=1\nMaxUiLogLines=50",
     AppSettings{10, 20, 400, 500, true, true, true, 50}},
};

// Values out of range are treated in two ways. An unknown safe state or baud rate falls back to
// the default, while the wait is limited to its nearest bound: 99999 becomes MaxOpenWaitMs and -5
// becomes 0, which is also the default. A key in the wrong section is ignored.
const LoadCase laterOptionCases[] = {
    {"SafeStateAllLow", "[frmMain]\r\nSafeState=1\r\n", With([](AppSettings &s) { s.safeState = SafeState::AllLow; })},
    {"SafeStateFirstRow", "[frmMain]\r\nSafeState=2\r\n",
     With([](AppSettings &s) { s.safeState = SafeState::FirstRow; })},
    {"SafeStateUnknownIsLeave", "[frmMain]\r\nSafeState=7\r\n", defaults},
    {"SafeStateNegativeIsLeave", "[frmMain]\r\nSafeState=-1\r\n", defaults},
    {"LogEventsOn", "[Logging]\r\nLogEvents=1\r\n", With([](AppSettings &s) { s.logEvents = true; })},
    {"LogEventsInWrongSection", "[frmMain]\r\nLogEvents=1\r\n", defaults},
    {"RemoteControlOn", "[frmMain]\r\nRemoteControl=1\r\n", With([](AppSettings &s) { s.remoteControl = true; })},
    {"RemoteControlInWrongSection", "[Logging]\r\nRemoteControl=1\r\n", defaults},
    {"PortRemembered", "[frmMain]\r\nPort=/dev/ttyUSB0\r\n", With([](AppSettings &s) { s.port = "/dev/ttyUSB0"; })},
    {"PortEmptyIsLpt1", "[frmMain]\r\nPort=\r\n", defaults},
    {"SerialSettings", "[Serial]\r\nBaudRate=9600\r\nWaitAfterOpenMs=2000\r\nRaiseDtrRts=0\r\n",
     With([](AppSettings &s) { s.baudRate = 9600, s.openWaitMs = 2000, s.raiseDtrRts = false; })},
    {"BaudRateNotInTheListIsDefault", "[Serial]\r\nBaudRate=12345\r\n", defaults},
    {"BaudRateNegativeIsDefault", "[Serial]\r\nBaudRate=-9600\r\n", defaults},
    {"WaitBelowZeroIsZero", "[Serial]\r\nWaitAfterOpenMs=-5\r\n", defaults},
    {"WaitAboveTheMostIsTheMost", "[Serial]\r\nWaitAfterOpenMs=99999\r\n",
     With([](AppSettings &s) { s.openWaitMs = MaxOpenWaitMs; })},
    {"SerialKeysInWrongSection", "[frmMain]\r\nBaudRate=9600\r\nRaiseDtrRts=0\r\n", defaults},
};
// The prefix keeps the two tables' tests apart, and the lambda names each test after its row
// instead of its index, so a failure points straight at the case.
INSTANTIATE_TEST_SUITE_P(LaterOptions, SettingsLoad, ::testing::ValuesIn(laterOptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Table, SettingsLoad, ::testing::ValuesIn(loadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The exact bytes of a file saved with the defaults: width before height, CR LF line ends, one
// blank line between the sections. Tests below also use it as the state to return to, so a change
// in key order shows up in several of them.
const std::string savedDefaults =
    "[frmMain]\r\nAppWidth=350\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
    "Maximized=0\r\nAlwaysOnTop=0\r\n\r\n[Logging]\r\nLogToFile=0\r\nMaxUiLogLines=1000\r\n";

TEST_F(SettingsFile, SaveFromScratchWritesTwoSectionsAndEightKeysInOrder)
{
    AppSettings s = defaults;
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), savedDefaults);
    // The INI file is the sole entry, so saving leaves no temporary or backup file beside it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

// A later option goes after the eight keys of its section, and only while it
// differs from its default; set back, it leaves the file as it was before.
TEST_F(SettingsFile, LaterOptionsAreWrittenAfterTheEightKeysOnlyAwayFromTheirDefaults)
{
    AppSettings s = defaults;
    s.safeState = SafeState::FirstRow;
    s.logEvents = true;
    s.remoteControl = true;
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), "[frmMain]\r\nAppWidth=350\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
                                  "Maximized=0\r\nAlwaysOnTop=0\r\nSafeState=2\r\nRemoteControl=1\r\n\r\n[Logging]\r\n"
                                  "LogToFile=0\r\nMaxUiLogLines=1000\r\nLogEvents=1\r\n");
    AppSettings loaded{};
    ASSERT_TRUE(loaded.Load(ini));
    EXPECT_EQ(loaded, s);

    // The file now holds the three later keys, so this second Save has to delete them; merely
    // skipping options at their default would leave the old values to be loaded again.
    s.safeState = SafeState::Leave;
    s.logEvents = false;
    s.remoteControl = false;
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), savedDefaults);
}

// The port and the serial settings: written only away from their defaults, the
// port after the window's keys, the serial settings in a section of their own.
TEST_F(SettingsFile, PortAndSerialSettingsAreWrittenOnlyAwayFromTheirDefaults)
{
    AppSettings s = defaults;
    s.port = "/dev/ttyACM0";
    s.baudRate = 57600;
    s.openWaitMs = 2000;
    s.raiseDtrRts = false;
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), "[frmMain]\r\nAppWidth=350\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
                                  "Maximized=0\r\nAlwaysOnTop=0\r\nPort=/dev/ttyACM0\r\n\r\n[Logging]\r\n"
                                  "LogToFile=0\r\nMaxUiLogLines=1000\r\n\r\n[Serial]\r\nBaudRate=57600\r\n"
                                  "WaitAfterOpenMs=2000\r\nRaiseDtrRts=0\r\n");
    // The round trip shows that the text written for each changed option is read back as the same
    // value.
    AppSettings loaded{};
    ASSERT_TRUE(loaded.Load(ini));
    EXPECT_EQ(loaded, s);

    // Back at the defaults, the keys go; the emptied section's header is the
    // profile layer's to keep or drop, and loads as the defaults either way.
    s.port = "LPT1";
    s.baudRate = 115200;
    s.openWaitMs = 0;
    s.raiseDtrRts = true;
    ASSERT_TRUE(s.Save(ini));
    const std::string text = ReadFileBytes(ini);
    // Only the beginning is compared, since a bare section header may follow it.
    EXPECT_EQ(text.substr(0, savedDefaults.size()), savedDefaults);
    for (const char *key : {"Port=", "BaudRate=", "WaitAfterOpenMs=", "RaiseDtrRts="})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // The record still holds the port and serial values of the first Load. It can equal s only if
    // Load resets options whose keys are absent instead of leaving them as they were.
    ASSERT_TRUE(loaded.Load(ini));
    EXPECT_EQ(loaded, s);
}

// A file written before these settings existed stays as it is, byte for byte.
TEST_F(SettingsFile, AFileWithoutTheNewKeysIsSavedUnchanged)
{
    // SafeState=1 is away from its default, so its key must survive, while no Port key or [Serial]
    // section may be added.
    const std::string older = "[frmMain]\r\nAppWidth=350\r\nAppHeight=300\r\nAppPositionX=30\r\nAppPositionY=30\r\n"
                              "Maximized=0\r\nAlwaysOnTop=0\r\nSafeState=1\r\n\r\n[Logging]\r\nLogToFile=0\r\n"
                              "MaxUiLogLines=1000\r\n";
    WriteFileBytes(ini, older);
    AppSettings s{};
    ASSERT_TRUE(s.Load(ini));
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), older);
}

TEST_F(SettingsFile, SaveWritesSignedDecimalAndOneForAnyTrue)
{
    // Starts with the [Logging] section alone, so Save has to append [frmMain] after it. Any
    // nonzero flag loads as true, which is why the 2 comes back as 1. The line count -1 wraps to
    // 4294967295 when loaded and is written as -1 again.
    WriteFileBytes(ini, "[Logging]\r\nLogToFile=2\r\nMaxUiLogLines=-1\r\n");
    AppSettings s{};
    ASSERT_TRUE(s.Load(ini));
    EXPECT_EQ(s.maxUiLogLines, 4294967295u);
    // The negative position is written as it stands; the limits of the screen are applied on
    // loading, not on saving.
    s.appPositionX = -10;
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), "[Logging]\r\nLogToFile=1\r\nMaxUiLogLines=-1\r\n\r\n[frmMain]\r\nAppWidth=350\r\n"
                                  "AppHeight=300\r\nAppPositionX=-10\r\nAppPositionY=30\r\nMaximized=0\r\n"
                                  "AlwaysOnTop=0\r\n");
    // One more than the largest signed 32-bit value, so it must survive being stored as signed
    // text.
    s.maxUiLogLines = 2147483648u;
    ASSERT_TRUE(s.Save(ini));
    AppSettings back{};
    ASSERT_TRUE(back.Load(ini));
    EXPECT_EQ(back.maxUiLogLines, 2147483648u);
}

TEST_F(SettingsFile, SaveKeepsCommentsAndUnknownKeysWhereTheyStand)
{
    // Uses bare LF line ends and a lower-case appwidth. Save must match that key regardless of
    // case and keep its spelling, follow the file's line ends, and put the missing keys at the end
    // of their section, before the blank line, not at the end of the file.
    const std::string before = "; my notes\n[frmMain]\nappwidth=400\n; keep this\nTheme=dark\n\n[Extra]\nA=1\n\n"
                               "[Logging]\nLogToFile=1\n";
    WriteFileBytes(ini, before);
    AppSettings s{};
    ASSERT_TRUE(s.Load(ini));
    ASSERT_TRUE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), "; my notes\n[frmMain]\nappwidth=400\n; keep this\nTheme=dark\nAppHeight=300\n"
                                  "AppPositionX=30\nAppPositionY=30\nMaximized=0\nAlwaysOnTop=0\n\n[Extra]\nA=1\n\n"
                                  "[Logging]\nLogToFile=1\nMaxUiLogLines=1000\n");
}

TEST_F(SettingsFile, ReadOnlyFileIsLeftAsItWas)
{
    WriteFileBytes(ini, "[frmMain]\nAppWidth=400\n");
    // Only the file is read-only. The folder stays writable, so replacing the file by a rename
    // would still be possible; Save has to refuse that too and report failure.
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    AppSettings s = defaults;
    EXPECT_FALSE(s.Save(ini));
    EXPECT_EQ(ReadFileBytes(ini), "[frmMain]\nAppWidth=400\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"quenlow.ini"});
}

TEST_F(SettingsFile, ReadOnlyFolderGetsNothing)
{
    // Without write permission on the folder no file can be created in it, while the read and
    // search bits that remain still let the test list its entries.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    AppSettings s = defaults;
    EXPECT_FALSE(s.Save(ini));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(SettingsFile, SaveStopsAtTheFirstFailedWrite)
{
    // The frmMain keys already hold the values being saved, so rewriting them
    // keeps the size; the new Logging section then no longer fits under the cap.
    const std::string head = "[frmMain]\r\nAppWidth=1\r\nAppHeight=1\r\nAppPositionX=1\r\nAppPositionY=1\r\n"
                             "Maximized=1\r\nAlwaysOnTop=1\r\n";
    // The filler is one long comment line that brings the file to 16 bytes below the cap: "; " and
    // the line end add 4 to the 20 held back. The [Logging] header with its line end takes 11
    // bytes and "LogToFile=1" with its own takes 13, so the section cannot fit.
    std::string text = head + "; " + std::string(maxProfileFileSize - head.size() - 20, 'p') + "\r\n";
    WriteFileBytes(ini, text);
    // Each number is a single digit, like the one it replaces in the file, so the first section
    // can be rewritten without growing. In positional order this is x 2, y 3, height 4, width 5.
    AppSettings s{2, 3, 4, 5, false, false, true, 7};
    EXPECT_FALSE(s.Save(ini));
    const std::string after = ReadFileBytes(ini);
    // The keys written before the failure keep their new values: Save does not roll back, so a
    // false result can leave a file that is partly updated.
    EXPECT_EQ(after.substr(0, head.size()), "[frmMain]\r\nAppWidth=5\r\nAppHeight=4\r\nAppPositionX=2\r\n"
                                            "AppPositionY=3\r\nMaximized=0\r\nAlwaysOnTop=0\r\n");
    EXPECT_EQ(after.find("[Logging]"), std::string::npos);
}
} // namespace
