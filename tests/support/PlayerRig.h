// A player without a window: its own lock, store, channel, timer id and
// position, its write-error reports counted. The engine's suites on both
// systems run the player on it.
#pragma once

#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/WinTypes.h"
#include "port/Player.h"
#include "port/PortChannel.h"

#include <atomic>
#include <cstdint>

struct Subsystems
{
    Subsystems()
    {
        player.onWriteError = [this](DWORD error) {
            lastError = error;
            ++reports;
        };
        player.StartUp();
    }
    ~Subsystems() { player.ShutDown(); }
    Subsystems(const Subsystems &) = delete;
    Subsystems &operator=(const Subsystems &) = delete;

    Mutex lock;
    PatternStore store{lock};
    PortChannel channel{lock};
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Player player{channel, store, timerId, position};
    std::atomic<int> reports{0};
    std::atomic<DWORD> lastError{0};
};
