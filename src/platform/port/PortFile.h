// Files and parallel ports as the program opens and writes them.
//
// On Linux:
// Device names "LPT1".."LPT4" stand for /dev/parport0../dev/parport3, or for the
// path in QUENLOW_LPT1..QUENLOW_LPT4 when that is set (a USB printer adapter,
// /dev/lp0, a FIFO or a plain file, to try the program without hardware). Any
// other name is a path.
//
// - A ppdev device is claimed while open; a one-byte write sets the eight data
//   lines. The claim is exclusive unless another parport driver (the printer
//   driver lp) is registered on the port; shared, it still keeps that driver
//   off the port until the handle is closed, so a print job waits. A port that
//   another driver or program holds is refused at once with EBUSY, never waited for.
// - Anything else is opened write-only and without blocking (a FIFO with no
//   reader fails at once); a regular file is appended to, never truncated.
// - Share mode 0 holds the file exclusively: a second open, by this or another
//   process, fails at once with EBUSY.
// - A terminal (a serial port, a USB serial box, a pseudo-terminal) never
//   becomes the controlling terminal and is held exclusively whatever the share
//   mode: the flock refuses a second copy of the program, TIOCEXCL every other
//   program but root's, both at once with EBUSY; a terminal another program
//   holds with TIOCEXCL is refused with EBUSY, to root too. It is made raw as
//   it opens, whatever the last program left on it: 8 data bits, no parity,
//   one stop bit, no flow control, no byte translated, 115200 baud.
//   GetCommState and SetCommState read and set the line.
// - A write may block for at most the write time-outs of SetCommTimeouts, then
//   fails with ETIMEDOUT; a write to a pipe whose reader has gone fails with
//   EPIPE and never raises SIGPIPE. A device that stays busy (EAGAIN) is waited
//   for in pauses of a few milliseconds, never in a busy loop.
//
// Failures return FALSE or INVALID_HANDLE_VALUE and set the thread's last error
// (LastError.h). Handles are never reused within a run, so a stale handle can
// never reach another file, and all calls are safe from any thread. A write
// waiting for a stalled reader ends at once with ECANCELED when another thread
// cancels it (CancelIoEx) or closes its handle; CloseHandle returns only once
// no write uses the descriptor any more, and never waits out a time-out.
//
// On Windows the names are the system's own (LPT1 is the system's device, a
// named pipe or any file may stand in for it; COM<n> is opened as \\.\COM<n>,
// the only way to COM10 and up), and CreateFileA, WriteFile, CloseHandle,
// SetCommTimeouts, CancelIoEx, GetCommState and SetCommState are the layer's
// own functions under the system's names (PortFileWin.h says how they work). A
// file that includes this header must not open, write or close any other kind
// of handle through those names.
#pragma once

#include "platform/WinTypes.h"

#include <string>

#ifdef _WIN32

#include "platform/port/PortFileWin.h"

#define CreateFileA PortCreateFileA
#define WriteFile PortWriteFile
#define CloseHandle PortCloseHandle
#define SetCommTimeouts PortSetCommTimeouts
#define CancelIoEx PortCancelIoEx
#define GetCommState PortGetCommState
#define SetCommState PortSetCommState

#else

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

struct COMMTIMEOUTS
{
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void *securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD bytesToWrite, DWORD *bytesWritten, void *overlapped);
BOOL CloseHandle(HANDLE object);
BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS *timeouts);
// Ends the writes now waiting on the file (they fail with ECANCELED); later
// writes are not affected. Only synchronous writes: `overlapped` must be null.
BOOL CancelIoEx(HANDLE file, void *overlapped);

// A serial line's settings: the fields of the system's DCB that the program
// uses, with their meaning there.
struct DCB
{
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fRtsControl : 2;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
};

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_19200 = 19200;
inline constexpr DWORD CBR_38400 = 38400;
inline constexpr DWORD CBR_57600 = 57600;
inline constexpr DWORD CBR_115200 = 115200;

// The terminal's settings as a DCB; fails with ENOTTY for a file that is no
// terminal.
BOOL GetCommState(HANDLE file, DCB *dcb);
// Sets the terminal's line from `dcb`, leaving it raw. Fails with EINVAL for a
// rate Linux has no constant for (see the list in PortFileLinux.cpp), a byte
// size outside 5..8, mark or space parity, one and a half stop bits, DSR
// flow control or sensitivity, which Linux terminals do not have, and a rate or
// frame the device did not take; the line is then left as it was. DTR and RTS
// are raised or lowered as asked; a terminal without modem lines (a
// pseudo-terminal) is not a failure.
BOOL SetCommState(HANDLE file, const DCB *dcb);

#endif

// The path a device name stands for (see above); other names are returned
// unchanged. On Windows only COM<n> changes, to \\.\COM<n>.
std::string ResolveDeviceName(const char *fileName);
