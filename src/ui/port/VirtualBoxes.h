// quenlow-monitor's virtual boxes: each is a symbolic link
// <runtime>/quenlow/boxes/<box name> to the pseudo-terminal standing in for
// a box, where <runtime> is $XDG_RUNTIME_DIR, or /tmp/quenlow-<uid> when that
// is unset. Linux only.
#pragma once

#include "ui/port/SerialDevices.h"

#include <string>
#include <vector>

// The folder the monitor puts its links in.
std::string VirtualBoxFolder();

// Each link in `folder` whose target exists, named by the link's full path.
std::vector<SerialDevice> ListVirtualBoxes(const std::string &folder);
