// How a port that is a serial line is set when it opens. A plain value; a
// port that is no serial line ignores it.
#pragma once

#include <cstdint>

struct SerialSettings
{
    std::uint32_t baudRate = 115200;
    bool raiseDtrRts = true; // DTR and RTS raised while the port is open
};
