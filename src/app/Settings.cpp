#include "app/Settings.h"

// Filled in by the settings store.
bool AppSettings::Load(const std::string &)
{
    *this = AppSettings{30, 30, 300, 350, false, false, false, 1000};
    return false;
}

bool AppSettings::Save(const std::string &)
{
    return false;
}
