// The system call through which bytes reach a port that is not a ppdev device.
//
// Tests replace it to play a device the suite cannot have, such as a printer
// that stays busy: the printer drivers answer poll() as always writable while
// every write gets EAGAIN. Production code never calls SetPortWriteCall.
#pragma once

#include <cstddef>
#include <sys/types.h>

using PortWriteCall = ssize_t (*)(int fd, const void *buffer, std::size_t size);

// Makes every later port write go through `call` (null: the system's write) and
// returns the call it replaces. Safe from any thread.
PortWriteCall SetPortWriteCall(PortWriteCall call);
