// What quenlowctl's exit status tells a script; the usage text, the manual
// page and the README list the same numbers.
#pragma once

enum ExitStatus : int
{
    exitDone = 0,
    exitRefused = 1,      // Quenlow's own message on standard error
    exitUsage = 2,        // a command line quenlowctl does not understand
    exitNoQuenlow = 3,    // nobody owns the name, or there is no session bus
    exitNoAnswer = 4,     // the name is owned, but the call timed out
    exitClosed = 5,       // wait: Quenlow left the bus while it played
    exitStillPlaying = 6, // wait: the time limit passed first
};
