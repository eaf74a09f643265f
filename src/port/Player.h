// The pattern player's process-wide state, its timer step, and the main
// window's start-up and shut-down shares of it. Start, Stop, the position
// display and the write-error report are TfrmMain members (FormMain.h).
//
// The step runs on the timer's thread under patternMutex; it reads the port
// handle and the pattern, writes one byte, and never waits for the GUI thread.
// Nothing here opens or closes the port or changes the pattern.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>

// Id of the running periodic timer, 0 when none runs.
extern std::atomic<UINT> timerId;
// Index of the byte last written (or whose write failed); -1 since Start or Stop.
extern std::atomic<std::int32_t> currentPosition;

// The timer callback: writes the next pattern byte to the open port. Uses none of its arguments.
void PlayerStep(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

// First showing of the main window: ask for the fine timer resolution.
void PlayerStartUp();
// Main window's destruction: stop a running timer, end the resolution request.
void PlayerShutDown();
