// Reading back what the program wrote into a stand-in port (a FIFO's read end,
// a pseudo-terminal's far side), for the sinks that hold one.
#pragma once

#include <cstddef>
#include <vector>

// Everything readable on the non-blocking `fd` now, without waiting; also
// appended to `all`. Nothing for a negative `fd`.
std::vector<unsigned char> ReadAvailable(int fd, std::vector<unsigned char> &all);
// Reads into `all` until it holds at least `count` bytes or `timeoutMs` has
// passed, processing Qt events meanwhile, so a window under test stays live.
void ReadUntil(int fd, std::vector<unsigned char> &all, std::size_t count, int timeoutMs);
