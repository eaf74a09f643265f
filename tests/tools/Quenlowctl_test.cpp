// quenlowctl's reading of its command line and of Quenlow's properties.
#include "BusText.h"
#include "NumberText.h"
#include "RunState.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using std::chrono::milliseconds;

// Plain digits are read in base ten even behind zeros, so "010" gives 10, not the octal 8, and
// "08" is a number. A 0x or 0b prefix in either case picks the other two bases and needs at least
// one digit after it. The limit of 255 is on the value, not on the digit count: "00000255" passes
// and "256" does not. Signs and spaces make the text no number at all.
TEST(NumberText, ReadsBytesWithLeadingZerosAsDecimal)
{
    const struct
    {
        std::string text;
        std::optional<int> value;
    } cases[] = {
        {"0", 0},
        {"90", 90},
        {"255", 255},
        {"010", 10},
        {"08", 8},
        {"09", 9},
        {"00000255", 255},
        {"0x5A", 0x5A},
        {"0X5a", 0x5A},
        {"0x0ff", 255},
        {"0xFF", 255},
        {"0b01011010", 0x5A},
        {"0B11111111", 255},
        {"0b000000001", 1},
        {"256", std::nullopt},
        {"0x100", std::nullopt},
        {"0b100000000", std::nullopt},
        {"0b2", std::nullopt},
        {"0x", std::nullopt},
        {"0b", std::nullopt},
        {"0xG", std::nullopt},
        {"x5A", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xd9\xa5", std::nullopt}, // an Arabic-Indic five
    };
    for (const auto &c : cases) {
        // The byte is widened to int so that it and nullopt share one type with the table's
        // expected value.
        const std::optional<std::uint8_t> byte = ParseByte(c.text);
        EXPECT_EQ(byte ? std::optional<int>(*byte) : std::nullopt, c.value) << '"' << c.text << '"';
    }
}

// The 0x and 0b prefixes that ParseByte takes are refused here. The range is that of 32 bits:
// 4294967295 is the last value read, and one more gives nullopt instead of wrapping round to 0.
TEST(NumberText, ReadsMillisecondsAsDecimalOnly)
{
    const struct
    {
        std::string text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"20", 20},
        {"020", 20},
        {"0", 0}, // Quenlow, not quenlowctl, says that 0 is out of range
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"0x14", std::nullopt},
        {"0b1", std::nullopt},
        {"-20", std::nullopt},
        {"+20", std::nullopt},
        {"20 ", std::nullopt},
        {"2.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseMilliseconds(c.text), c.value) << '"' << c.text << '"';
}

// The text is a plain decimal fraction, rounded to whole milliseconds: "0.0004" is 0.4 ms and
// gives 0, "0.0006" is 0.6 ms and gives 1. Digits may be left out on one side of the point but not
// on both. A million seconds is still accepted and anything above it is not. Exponents, "inf" and
// "nan", which the standard library's own number readers know, must stay refused.
TEST(NumberText, ReadsSecondsToTheNearestMillisecond)
{
    const struct
    {
        std::string text;
        std::optional<milliseconds> value;
    } cases[] = {
        {"0", milliseconds(0)},
        {"2.5", milliseconds(2500)},
        {"02.50", milliseconds(2500)},
        {"010", milliseconds(10'000)},
        {".5", milliseconds(500)},
        {"5.", milliseconds(5000)},
        {"0.0004", milliseconds(0)},
        {"0.0006", milliseconds(1)},
        {"1000000", milliseconds(1'000'000'000)},
        {"1000000.1", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"2,5", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseSeconds(c.text), c.value) << '"' << c.text << '"';
}

// State decides whenever it is present, so "open" with Playing true is no run. Playing counts only
// when State is absent, and an empty map means no run.
TEST(RunState, StartingAndPlayingAreARunAndPlayingStandsInForAMissingState)
{
    const struct
    {
        QVariantMap properties;
        bool running;
    } cases[] = {
        {{{"State", "closed"}, {"Playing", false}}, false},
        {{{"State", "opening"}, {"Playing", false}}, false},
        {{{"State", "open"}, {"Playing", false}}, false},
        // The start held after a serial port opens: Playing is false meanwhile.
        {{{"State", "starting"}, {"Playing", false}}, true},
        {{{"State", "playing"}, {"Playing", true}}, true},
        {{{"State", "open"}, {"Playing", true}}, false},
        {{{"Playing", true}}, true},
        {{{"Playing", false}}, false},
        {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunInProgress(c.properties), c.running) << c.properties.value("State").toString().toStdString();
}

// A relative name is joined to the current directory and then cleaned as text: "./a/../stim.qpat"
// loses its "a" although no such folder exists.
TEST(BusText, AFileIsNamedInFullAndCleaned)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // Read back from QDir because it can differ from folder.path() where the temporary path goes
    // through a symbolic link.
    const QString here = QDir::currentPath();
    EXPECT_EQ(FileOnBus("stim.qpat"), here + "/stim.qpat");
    EXPECT_EQ(FileOnBus("./a/../stim.qpat"), here + "/stim.qpat");
    EXPECT_EQ(FileOnBus("/tmp//x/./stim.qpat"), "/tmp/x/stim.qpat");
    EXPECT_EQ(FileOnBus("r\xc3\xa9sum\xc3\xa9.qpat"), here + QString::fromUtf8("/r\xc3\xa9sum\xc3\xa9.qpat"));
    // The current directory belongs to the whole process, so later tests need it put back, and the
    // temporary folder is removed only after it has been left.
    QDir::setCurrent(before);
}

// Refusing matters because a lenient conversion would put replacement characters in the name and
// so point at another file.
TEST(BusText, ANameThatIsNotUtf8IsRefused)
{
    for (const char *name : {
             "/tmp/\xff.qpat",             // a byte no UTF-8 text has
             "caf\xe9.qpat",               // Latin-1
             "/tmp/\xc3.qpat",             // a sequence cut short
             "/tmp/\xc0\xaf.qpat",         // an overlong "/"
             "/tmp/\xed\xa0\x80.qpat",     // a surrogate
             "/tmp/\xf4\x90\x80\x80.qpat", // past U+10FFFF
         })
        EXPECT_EQ(FileOnBus(name), std::nullopt) << name;
}

// Unlike FileOnBus, no current directory is put in front: "./ttyUSB0" stays as typed. The names
// that begin with a slash are cleaned, which also drops a trailing slash.
TEST(BusText, APortNameGoesAsItIsAndADevicePathCleaned)
{
    EXPECT_EQ(PortOnBus("LPT1"), "LPT1");
    EXPECT_EQ(PortOnBus("ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(PortOnBus("./ttyUSB0"), "./ttyUSB0");
    EXPECT_EQ(PortOnBus("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortOnBus("/dev//ttyUSB0/"), "/dev/ttyUSB0");
    EXPECT_EQ(PortOnBus("/dev/serial/../ttyACM0"), "/dev/ttyACM0");
    // A link's own name stays: the list shows the link.
    EXPECT_EQ(PortOnBus("/dev/serial/by-id/usb-FTDI-if00-port0"), "/dev/serial/by-id/usb-FTDI-if00-port0");
}

} // namespace
