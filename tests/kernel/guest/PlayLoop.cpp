#include "PlayLoop.h"

#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "port/Player.h"
#include "port/PortChannel.h"

#include <chrono>
#include <thread>

PlayOutcome PlayPattern(PortChannel &channel, const std::vector<BYTE> &bytes, UINT periodMs, unsigned rounds,
                        const std::atomic<bool> &stop)
{
    PlayOutcome outcome;
    if (bytes.empty())
        return outcome;
    PatternStore store(channel.Lock());
    store.Resize(bytes.size());
    for (std::size_t row = 0; row < bytes.size(); ++row)
        for (unsigned bit = 0; bit < 8; ++bit)
            store.SetBit(static_cast<std::int64_t>(row), bit, (bytes[row] >> bit) & 1);

    std::atomic<DWORD> failure{0};
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Player player(channel, store, timerId, position);
    player.onWriteError = [&failure](DWORD error) { failure = error; };
    player.StartUp();
    if (!player.Start(static_cast<std::int32_t>(periodMs)))
        return outcome;

    const auto last = static_cast<std::int32_t>(bytes.size() - 1);
    bool atLast = false;
    while (failure == 0) {
        const std::int32_t at = player.CurrentPosition();
        if (at == last && !atLast) {
            ++outcome.roundsSeen;
            const bool done = rounds ? outcome.roundsSeen >= rounds : stop.load();
            if (done)
                break;
        }
        atLast = at == last;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    player.Stop();
    player.ShutDown();
    outcome.error = failure;
    return outcome;
}
