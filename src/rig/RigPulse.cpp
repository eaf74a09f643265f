// The rig's timed pulses: refused as a single byte is, one at a time, answered
// once the player's thread (or a crystal-timed port's pins) shows the pulse's
// end or another operation cuts it short.
#include "rig/Rig.h"

#include "platform/errors/LastError.h"
#include "port/ftdi/FtdiClock.h"

#include <cmath>

void Rig::Pulse(std::uint8_t value, std::int32_t widthMs, Door, Done done)
{
    if (widthMs < 1 || widthMs > MaxPulseWidthMs)
        return done({RigCode::BadWidth, "Pulse",
                     "A pulse is 1 to " + std::to_string(MaxPulseWidthMs) + " ms wide; this one is " +
                         std::to_string(widthMs) + " ms.",
                     0});
    if (portState == PortState::Closed)
        return done({RigCode::PortClosed, "Port closed", "No port is open: open one first.", 0});
    if (playerState == PlayerState::Playing || playerState == PlayerState::Starting)
        return done(
            {RigCode::Playing, "Playing", "The pattern is playing: a pulse is sent only while it is stopped.", 0});
    if (portState == PortState::Opening)
        return done({RigCode::OpenWait, "Port opening",
                     "The port is in its wait after opening: " + std::to_string(OpenWaitLeftMs()) +
                         " ms left before a byte may reach it.",
                     0});
    if (pulseDone)
        return done({RigCode::Pulsing, "Pulse under way",
                     "A pulse is under way, and pulses do not overlap: this one is refused, not held; send it "
                     "again once the pulse under way has ended.",
                     0});
    // A script's queued byte must not land inside the pulse.
    writer.Cancel();
    if (crystal)
        return CrystalPulse(value, widthMs, std::move(done));
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        pulseEnd.reset();
    }
    if (!player.Pulse(value, settings().pulseRest, widthMs))
        return done({RigCode::StartFailed, "Start failed", "The timer did not start the pulse.", 0});
    pulseDone = std::move(done);
    pulseValue = value;
    pulseWidthMs = widthMs;
}

// The chip's clock times the pulse: the value for the width's steps, then
// the rest byte, which the pins hold once the stream is halted after it.
void Rig::CrystalPulse(std::uint8_t value, std::int32_t widthMs, Done done)
{
    const double stepNs = crystal->Timing().stepNs;
    const std::int64_t steps = std::llround(static_cast<double>(widthMs) * 1e6 / stepNs);
    if (steps < 1)
        return done({RigCode::BadWidth, "Pulse",
                     portName + " steps every " + FtdiWindowText(crystalStepNs, stepNs) +
                         ", and a pulse lasts whole steps: " + std::to_string(widthMs) + " ms is less than one.",
                     0});
    const std::uint8_t rest = settings().pulseRest;
    const CrystalPort::Outcome started = crystal->Start([value, rest, steps](std::uint64_t step, std::int64_t) {
        return static_cast<std::int64_t>(step) < steps ? value : rest;
    });
    if (!started.ok)
        return done({RigCode::StartFailed, "Start failed", portName + ": " + started.text, 0});
    pulseDone = std::move(done);
    pulseValue = value;
    pulseWidthMs = widthMs;
    crystalPulseSteps = steps;
    crystalPulseWatch.start();
}

void Rig::WatchCrystalPulse()
{
    // The rest byte on the pins ends the pulse.
    if (!crystal || !pulseDone || crystal->Position() < crystalPulseSteps)
        return;
    crystalPulseWatch.stop();
    const CrystalPort::Outcome halted = crystal->Halt();
    if (!halted.ok)
        LogEvent("Stream not ended cleanly: %s", halted.text.c_str());
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        pulseEnd = 0;
    }
    FinishPulse();
}

// A pulse the failing stream cut short is answered with its text.
bool Rig::FailCrystalPulse(const std::string &text)
{
    if (!crystalPulseWatch.isActive() || !pulseDone)
        return false;
    crystalPulseWatch.stop();
    crystal->Halt();
    AnswerPulse(text, 0);
    return true;
}

void Rig::DeliverPulseEnd()
{
    if (pulseDone && !player.Pulsing())
        FinishPulse();
}

void Rig::FinishPulse()
{
    crystalPulseWatch.stop();
    if (!pulseDone)
        return;
    std::optional<DWORD> end;
    {
        std::lock_guard<std::mutex> guard(reportsMutex);
        end = std::exchange(pulseEnd, std::nullopt);
    }
    const DWORD error = end.value_or(ERROR_OPERATION_ABORTED);
    AnswerPulse(error == 0 ? std::string() : SystemErrorText(error), error);
}

void Rig::AnswerPulse(const std::string &failure, DWORD error)
{
    Done done = std::exchange(pulseDone, {});
    if (!failure.empty())
        LogEvent("Pulse 0x%02X for %d ms not sent in full: %s", static_cast<unsigned>(pulseValue), pulseWidthMs,
                 failure.c_str());
    else
        LogEvent("Pulse 0x%02X for %d ms sent", static_cast<unsigned>(pulseValue), pulseWidthMs);
    if (ended)
        return;
    if (!failure.empty())
        done({RigCode::WriteFailed, "Write error", "Write error: " + failure, error});
    else
        done({});
}
