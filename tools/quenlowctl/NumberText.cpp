#include "NumberText.h"

#include <charconv>
#include <cmath>

namespace {

bool StartsWith(std::string_view text, char lower, char upper)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == lower || text[1] == upper);
}

// from_chars itself takes no sign for an unsigned type and no blanks; it
// reports a value out of the type's range as an error.
template <typename Number>
std::optional<Number> Whole(std::string_view digits, int base)
{
    Number value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint8_t> ParseByte(std::string_view text)
{
    if (StartsWith(text, 'x', 'X'))
        return Whole<std::uint8_t>(text.substr(2), 16);
    if (StartsWith(text, 'b', 'B'))
        return Whole<std::uint8_t>(text.substr(2), 2);
    return Whole<std::uint8_t>(text, 10);
}

std::optional<std::uint32_t> ParseMilliseconds(std::string_view text)
{
    return Whole<std::uint32_t>(text, 10);
}

std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text)
{
    // from_chars would also read "inf", "nan" and a leading minus.
    if (text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || seconds > maxSeconds)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}
