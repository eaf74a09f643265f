// The date and time the executable was built, as the about box shows it:
// "Mmm dd yyyy, hh:mm:ss". The executable defines it in its own translation
// unit (BuildStamp.cpp, rebuilt whenever the program library changes), so it
// is the executable's stamp, not the library's; the compiler takes it from
// SOURCE_DATE_EPOCH when that is set, for reproducible builds. A program that
// links only the library (the tests) gets the library's own stamp.
#pragma once

const char *BuildTimestamp();
