// Placeholder for the program's one integer reader until the shared one lands;
// same declarations, replaced whole on merge.
#pragma once

#include <cstdint>
#include <string_view>

bool TryStrToInt(std::string_view text, std::int32_t &value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
