#include "platform/console/ParentConsole.h"

void UseParentConsole() {}
