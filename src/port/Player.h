// The pattern player's process-wide state and the main window's start-up and
// shut-down shares of it.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>

// Id of the running periodic timer, 0 when none runs.
extern std::atomic<UINT> timerId;
// Index of the byte last written (or whose write failed); -1 since Start or Stop.
extern std::atomic<std::int32_t> currentPosition;

void PlayerStep(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

// First showing of the main window: ask for the fine timer resolution.
void PlayerStartUp();
// Main window's destruction: stop a running timer, end the resolution request.
void PlayerShutDown();
