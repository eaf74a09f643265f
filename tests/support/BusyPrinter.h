// A printer that stays busy: every port write is refused with EAGAIN, as lp and
// usblp refuse it, while poll() calls the device writable (a FIFO with room).
// One at a time; the port's own write call comes back when it goes.
#pragma once

#include "platform/port/PortWriteCall.h"

class BusyPrinter
{
public:
    // The next `refusals` writes are refused, the ones after go through.
    explicit BusyPrinter(int refusals);
    ~BusyPrinter();
    BusyPrinter(const BusyPrinter &) = delete;
    BusyPrinter &operator=(const BusyPrinter &) = delete;

private:
    PortWriteCall previous;
};
