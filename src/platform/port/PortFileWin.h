// The port calls of the Windows layer. PortFile.h gives them to the program
// under the system's names (CreateFileA, WriteFile, CloseHandle,
// SetCommTimeouts, CancelIoEx, GetCommState, SetCommState), so the program's
// code is the same on both systems; the layer itself calls the system's
// functions of those names.
//
// - A handle is the layer's own id, never reused within a run; it holds the
//   system's handle, opened with FILE_FLAG_OVERLAPPED. Names are the system's:
//   LPT1 is the system's device; a named pipe (\\.\pipe\...) or any other file
//   may stand in for it. A disk file is appended to, never truncated.
// - COM<n> is opened as \\.\COM<n>; a COM port, named either way, with read
//   access too (Wine refuses the serial calls on a handle without it). A device that answers GetCommState (a
//   serial line) is set raw as it opens, whatever the last program left on
//   it: binary, 8 data bits, no parity, one stop bit, no flow control, no byte
//   replaced or dropped, 115200 baud, DTR and RTS left as they are unless they
//   were flow control (then raised); if it refuses, the open fails with its
//   code. GetCommState and SetCommState are the system's, made while the
//   handle is held open as a write holds it.
// - Each write is an overlapped write, waited for up to the total write
//   time-out of SetCommTimeouts (multiplier x bytes + constant; both zero: no
//   limit), then cancelled: it fails with ERROR_TIMEOUT. A device that ends the
//   write itself with bytes left over fails the same way.
// - SetCommTimeouts keeps the time-outs in the layer, which bounds every write
//   by them itself, so any file or pipe takes them. A character device (a real
//   LPT or COM port) is given them as well; whether it takes them or not, the
//   layer's bound holds. It fails only for a handle or argument of no use.
// - CancelIoEx ends the writes now waiting on the handle: they fail with
//   ERROR_OPERATION_ABORTED. CloseHandle cancels them too, waits until no write
//   uses the system's handle, then closes it; a write that comes later fails
//   with ERROR_INVALID_HANDLE. Both only wake the waiting write, which cancels
//   its own I/O while it still holds the handle open (PortFileCore.h).
// - After a time-out or a cancel every wait is bounded: a device that does not
//   end the cancelled write within a second is left with it; the write returns
//   its error then, and its buffer stays with the system for the rest of the run.
// Failures return FALSE or INVALID_HANDLE_VALUE and set the thread's last
// error. All calls are safe from any thread.
#pragma once

#include "platform/WinTypes.h"

HANDLE PortCreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                       DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL PortWriteFile(HANDLE file, const void *buffer, DWORD bytesToWrite, DWORD *bytesWritten, void *overlapped);
BOOL PortCloseHandle(HANDLE object);
BOOL PortSetCommTimeouts(HANDLE file, const COMMTIMEOUTS *timeouts);
BOOL PortGetCommState(HANDLE file, DCB *dcb);
BOOL PortSetCommState(HANDLE file, const DCB *dcb);
// `overlapped` must be null: the layer's writes are its own.
BOOL PortCancelIoEx(HANDLE file, void *overlapped);
