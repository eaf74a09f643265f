#include "common/IntegerText.h"

bool TryStrToInt(std::string_view s, std::int32_t &value)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    unsigned base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X'))
    {
        base = 16;
        ++i;
    }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
    {
        base = 16;
        i += 2;
    }
    if (i == s.size())
        return false;
    std::uint64_t acc = 0;
    for (; i < s.size(); ++i)
    {
        const char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        acc = acc * base + d;
        if (acc > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10 && acc > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    const auto bits = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(acc) : static_cast<std::uint32_t>(acc));
    value = static_cast<std::int32_t>(bits);
    return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def)
{
    std::int32_t v;
    return TryStrToInt(text, v) ? v : def;
}
