/*
 * State, once present, settles the answer even against Playing; a map with neither gives false.
 */
#include "RunState.h"

#include <QString>

bool RunInProgress(const QVariantMap &properties)
{
    if (const auto state = properties.find("State"); state != properties.end())
        return state->toString() == "starting" || state->toString() == "playing";
    return properties.value("Playing").toBool();
}
