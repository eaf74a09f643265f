// Compiled with the engine's own usage requirements by the test engine_has_no_qt,
// which expects the include below to fail: the engine cannot see Qt.
#include "common/Mutex.h"

#include <QString>

int QtIncludeProbe()
{
    return QString().size();
}
