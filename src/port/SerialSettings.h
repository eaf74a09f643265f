// How the port channel sets up a port that is a serial line (a USB trigger
// box, a COM port): the rest of the line is always 8 data bits, no parity, one
// stop bit and no flow control. Values only.
#pragma once

#include <cstdint>

struct SerialSettings
{
    std::uint32_t baudRate = 115200;
    bool raiseDtrRts = true; // DTR and RTS raised while the port is open
};
