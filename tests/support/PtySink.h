// A pseudo-terminal standing in for a serial trigger box: the program opens its
// terminal side by path, the test holds the other side and reads back what
// the program wrote, byte for byte.
#pragma once

#include "platform/files/UniqueFd.h"

#include <string>
#include <termios.h>
#include <vector>

class PtySink
{
public:
    PtySink();
    PtySink(const PtySink &) = delete;
    PtySink &operator=(const PtySink &) = delete;

    // The terminal's path (/dev/pts/N), the name the program opens.
    const std::string &Path() const { return path; }
    // Leaves the terminal as a freshly booted system's serial port is, as a
    // program that used it before would: newline translation, XON/XOFF, 9600 baud.
    void LeaveCooked();
    // The terminal's settings, seen from the device's side.
    termios Settings() const;
    // Everything that arrived since the last call, without waiting.
    std::vector<unsigned char> Drain();
    // Waits up to `timeoutMs` until at least `count` bytes arrived in all.
    std::vector<unsigned char> WaitFor(std::size_t count, int timeoutMs);
    // Takes the far side away: the program's writes fail from now on.
    void Hang();

private:
    UniqueFd master;
    std::string path;
    std::vector<unsigned char> received;
};
