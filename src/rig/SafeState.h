// What the data lines are set to when playing stops or the port closes. Values
// only; the INI file keeps the number.
#pragma once

#include <cstdint>

enum class SafeState : std::int32_t
{
    Leave = 0,    // as the last byte played left them
    AllLow = 1,   // 0x00
    FirstRow = 2, // the pattern's first byte
};
