// quenlow-monitor's virtual boxes: each is a symbolic link
// <runtime>/quenlow/boxes/<box name> to the pseudo-terminal standing in for
// a box, where <runtime> is $XDG_RUNTIME_DIR, or /tmp/quenlow-<uid> when that
// is unset. Beside it, <box name>.lock is write-locked (fcntl) by the running
// monitor and names its process and its terminal's device number
// (tools/monitor/BoxLink.h). Linux only.
//
// A box is live while that lock is held by the process its file names and the
// link leads to the device it names: a link left by a monitor that was killed
// may lead to a terminal another program has since been given. The folders
// count only as the monitor makes them: the user's own, not links, private
// (no access for group or others); another user's are never read.
#pragma once

#include "ui/port/SerialDevices.h"

#include <string>
#include <vector>

// The folder the monitor puts its links in.
std::string VirtualBoxFolder();

// The live boxes, each named by its link's full path, the name kept as the
// system's bytes.
std::vector<SerialDevice> ListVirtualBoxes();

// True when `path` is a link in a box folder (…/quenlow/boxes/NAME) that is
// not a live box of VirtualBoxFolder() now: opening it would reach no monitor.
bool VirtualBoxGone(const std::string &path);
