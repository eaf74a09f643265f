// The end of the display under a running program. Qt's X11 plugin ends the
// process with exit(1) once the connection to the X server breaks (an ssh -X
// dropped, the server gone), right after it warns that it broke. While a
// DisplayLossWatch lives, the first Qt message that comes on the GUI thread
// while the connection is broken calls `onLost` there, before that exit, with
// every object of the program still alive; the message itself still goes on to
// the handler that was there before, as do the messages of other threads, which
// may come while the watch is made or ended. The watch is made and ended on
// the GUI thread. No window can be shown or touched in `onLost`. On Windows the display does not go away under a
// program, and the watch does nothing.
#pragma once

#include <functional>

class DisplayLossWatch
{
public:
    explicit DisplayLossWatch(std::function<void()> onLost);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch &) = delete;
    DisplayLossWatch &operator=(const DisplayLossWatch &) = delete;
};
