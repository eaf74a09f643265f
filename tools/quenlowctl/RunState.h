// Whether a run is in progress, from Quenlow's properties (GetAll's a{sv}).
// State "starting" counts: the start is held until the wait after a serial
// port opens is over, and Playing is still false meanwhile. A Quenlow that
// has no State tells by Playing alone.
#pragma once

#include <QVariantMap>

bool RunInProgress(const QVariantMap &properties);
