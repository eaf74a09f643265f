// The one rule by which the program reads whole numbers from text: the two edit
// fields and the INI file. Leading blanks and one sign, then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may follow the
// digits, and the value must fit a signed 32-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

bool TryStrToInt(std::string_view text, std::int32_t &value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
