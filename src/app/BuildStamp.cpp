// Compiled into the executable itself, never into the library.
#include "app/BuildStamp.h"

const char *BuildTimestamp()
{
    return __DATE__ ", " __TIME__;
}
