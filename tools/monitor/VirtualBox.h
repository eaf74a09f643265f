// A pseudo-terminal standing in for a USB trigger box: the program opens the
// terminal's side (/dev/pts/N) as it would a box's serial device, and the
// monitor reads each byte from the other side.
//
// The terminal side is set raw once made, so no byte is translated even when
// the program leaves the line's settings alone. The monitor keeps the terminal
// side open itself: its settings stay, and the reading side sees no hang-up
// between the program's opens. A terminal's exclusive hold, which a program
// takes on its port, lasts until the terminal's last close, and so here for as
// long as the monitor runs; the monitor lets it go once every program that
// opened the terminal has closed it again, so that the program may open its
// port again, as it may a real box, while a program refused meanwhile (the
// kernel lets root in, and Quenlow then backs off) ends no one's hold.
#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

class VirtualBox
{
public:
    // Makes the pseudo-terminal; Ok() tells, Error() says why not.
    VirtualBox();

    bool Ok() const { return reader.Valid() && opens.Valid(); }
    const std::string &Error() const { return error; }
    // The terminal side, for the program to open.
    const std::string &DevicePath() const { return device; }
    // Read the bytes here (non-blocking).
    int ReadFd() const { return reader.Get(); }
    // Readable when the terminal side has been opened or closed (inotify);
    // then call FollowOpens, which ends the exclusive hold once no program
    // has the terminal open.
    int OpensFd() const { return opens.Get(); }
    void FollowOpens();

private:
    UniqueFd reader;
    UniqueFd terminal;
    UniqueFd opens;
    int openByOthers = 0;
    std::string device;
    std::string error;
};
