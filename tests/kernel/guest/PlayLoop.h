// Plays a byte sequence through an open port the way the program's player does:
// a periodic multimedia timer whose step writes the next byte with one WriteFile.
// Kept to this one call so the guest can drive the program's own player instead
// once that runs without a window.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <vector>

struct PlayOutcome
{
    std::size_t written = 0; // bytes whose write succeeded
    DWORD error = 0;         // the failed write's code; 0 when none failed
};

// Writes `bytes` in order, one per `periodMs`, `rounds` times over; with
// `rounds` 0, round after round until `stop` is set, ending with a whole round.
// Stops at the first failed write.
PlayOutcome PlayPattern(HANDLE port, const std::vector<BYTE> &bytes, UINT periodMs, unsigned rounds,
                        const std::atomic<bool> &stop);
