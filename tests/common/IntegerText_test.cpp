#include "common/IntegerText.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

struct Case
{
    const char *text;
    std::optional<std::int32_t> value;
};

TEST(IntegerText, ReadsTheProgramsNumberForms)
{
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
    };
    for (const Case &c : cases) {
        std::int32_t value = -999;
        const bool ok = TryStrToInt(c.text, value);
        EXPECT_EQ(ok, c.value.has_value()) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
        }
        EXPECT_EQ(StrToIntDef(c.text, 20), c.value.value_or(20)) << '"' << c.text << '"';
    }
}

} // namespace
