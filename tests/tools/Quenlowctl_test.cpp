// quenlowctl's reading of its command line and of Quenlow's properties.
#include "NumberText.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using std::chrono::milliseconds;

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
        const std::optional<std::uint8_t> byte = ParseByte(c.text);
        EXPECT_EQ(byte ? std::optional<int>(*byte) : std::nullopt, c.value) << '"' << c.text << '"';
    }
}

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

} // namespace
