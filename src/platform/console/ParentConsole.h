// Standard output and error for a program started from a command prompt. On
// Windows a window program starts without a console: this attaches it to the
// console of the process that started it (AttachConsole(ATTACH_PARENT_PROCESS))
// and points stdout and stderr there, each unless it is already redirected to a
// file or a pipe. Without such a console (started from Explorer) nothing
// changes and the output goes nowhere, as before. On Linux the streams are
// always there and nothing is done. Call before the first output, on the main
// thread.
#pragma once

void UseParentConsole();
