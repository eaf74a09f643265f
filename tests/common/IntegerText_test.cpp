/*
 * Feeds a table of texts to TryStrToInt and StrToIntDef and holds both to the same expected
 * result. A row with a value must be read as that number; a row without one must be refused by the
 * first function and turned into the default by the second.
 */
#include "common/IntegerText.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// An empty `value` marks a text that must be refused.
struct Case
{
    std::string text;
    std::optional<std::int32_t> value;
};

// Far longer than a 32-bit number can be, so refusal must hold at any length, not just one digit
// past the limit.
const std::string LongDigits(10'000, '9');
const std::string LongLetters(10'000, 'a');

// Every number form the program reads, here once; the fields and the INI
// file each have a small table of their own that only shows they use this rule.
TEST(IntegerText, ReadsTheProgramsNumberForms)
{
    // A sign comes before the hex prefix, so "-$10" is minus 16. Blanks may lead but not trail,
    // and a tab is no blank. Hex digits obey the signed range too: 0x7fffffff is read, 0x80000000
    // is not. The explicit length 2 keeps the NUL inside the last text.
    const Case cases[] = {
        {"20", 20},
        {" 12", 12},
        {"$10", 16},
        {"0x10", 16},
        {"x10", 16},
        {"X1f", 31},
        {"-5", -5},
        {"+7", 7},
        {"-$10", -16},
        {"0X7fffffff", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"007", 7},
        {"7 ", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"+", std::nullopt},
        {"--5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.5", std::nullopt},
        {"\t5", std::nullopt},
        {"５", std::nullopt},
        {"\xef\xbc\x91\xef\xbc\x92", std::nullopt}, // full-width digits
        {"\xd9\xa5", std::nullopt},                 // an Arabic-Indic five
        {"\xc3\xa9", std::nullopt},
        {"$FF", 255},
        {"0X10", 16},
        {"  $1F4", 500},
        {" -0", 0},
        {"-", std::nullopt},
        {"99999999999", std::nullopt},
        {LongDigits, std::nullopt},
        {LongLetters, std::nullopt},
        {std::string("1\x01"), std::nullopt},
        {std::string("5\x1b"), std::nullopt},
        {std::string("5\0", 2), std::nullopt},
    };
    for (const Case &c : cases) {
        // No row expects -999, so a call that reports success without storing a number fails the
        // comparison below.
        std::int32_t value = -999;
        const bool ok = TryStrToInt(c.text, value);
        EXPECT_EQ(ok, c.value.has_value()) << '"' << c.text.substr(0, 20) << '"';
        if (c.value) {
            EXPECT_EQ(value, *c.value) << '"' << c.text.substr(0, 20) << '"';
        }
        EXPECT_EQ(StrToIntDef(c.text, 20), c.value.value_or(20)) << '"' << c.text.substr(0, 20) << '"';
    }
}

} // namespace
