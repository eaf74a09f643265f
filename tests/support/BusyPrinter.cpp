/*
 * Replaces the port layer's write call with one that uses up a shared count of refusals before it
 * writes.
 */
#include "support/BusyPrinter.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {

std::atomic<int> refusalsLeft{0};

ssize_t BusyPrinterWrite(int fd, const void *buffer, std::size_t size)
{
    // fetch_sub returns the count before the decrement: with 2, calls see 2 and 1 and are refused,
    // and the third sees 0 and writes.
    if (refusalsLeft.fetch_sub(1) > 0) {
        errno = EAGAIN;
        return -1;
    }
    return write(fd, buffer, size);
}

} // namespace

BusyPrinter::BusyPrinter(int refusals)
{
    refusalsLeft = refusals;
    previous = SetPortWriteCall(BusyPrinterWrite);
}

BusyPrinter::~BusyPrinter()
{
    SetPortWriteCall(previous);
}
