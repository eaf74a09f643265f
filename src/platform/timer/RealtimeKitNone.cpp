// RealtimeKit for builds without a bus library (the timer alone, without Qt or
// libdbus): there is never a daemon to ask, so every answer is "no".
#include "platform/timer/RealtimeKit.h"

std::optional<RealtimeKitLimits> RealtimeKitReadLimits(int /*timeoutMs*/)
{
    return std::nullopt;
}

bool RealtimeKitMakeThreadRealtime(std::uint64_t /*tid*/, std::uint32_t /*priority*/, int /*timeoutMs*/)
{
    return false;
}
