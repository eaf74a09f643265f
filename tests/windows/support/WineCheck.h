// Whether the tests run under Wine rather than Windows, for the few checks
// where Wine departs from Windows' documentation: those tests say so by name
// and check only what Wine can show.
#pragma once

#include <string>

// True when ntdll has Wine's own export wine_get_version.
bool UnderWine();
// Wine's version ("8.0"), or "" on Windows.
std::string WineVersion();

// Skips the rest of a test on Wine, naming the departure.
#define SKIP_UNDER_WINE(departure)                                                                                     \
    do {                                                                                                               \
        if (UnderWine())                                                                                               \
            GTEST_SKIP() << "Wine " << WineVersion() << " departs from Windows: " << departure;                        \
    } while (false)
