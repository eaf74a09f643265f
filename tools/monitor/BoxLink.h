// The name under which Quenlow finds a virtual box: a symbolic link
// <runtime>/quenlow/boxes/<name> to the pseudo-terminal, where <runtime> is
// $XDG_RUNTIME_DIR, or /tmp/quenlow-<uid> when that is unset. The folders are
// the user's own (mode 0700); one owned by someone else, or a link in their
// place, is refused, since another user could then swap the box's target.
//
// Beside the link, <name>.lock holds a write lock (fcntl) for as long as the
// monitor lives, which the kernel lets go however the monitor ends, and one
// line: the monitor's process id, the terminal's device number
// (major:minor) and its path. A box is live only while its lock is held by the
// process the line names and its link leads to the device the line names;
// Quenlow's port list checks both (ui/port/VirtualBoxes.h).
#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

class BoxLink
{
public:
    // Takes the name's lock and links `name` to `target`. A name whose lock
    // another monitor holds is refused; otherwise a link of that name is left
    // over from a monitor that ended without removing it, and is replaced.
    // Ok() tells; Error() says why not.
    BoxLink(const std::string &name, const std::string &target);
    // Removes the link, unless another monitor has taken the name since, and
    // the lock file.
    ~BoxLink();
    BoxLink(const BoxLink &) = delete;
    BoxLink &operator=(const BoxLink &) = delete;

    bool Ok() const { return linked; }
    const std::string &Error() const { return error; }
    const std::string &Path() const { return path; }

private:
    bool TakeLock();

    UniqueFd folder;
    UniqueFd lock;
    std::string name;
    std::string lockName;
    std::string target;
    std::string path;
    std::string error;
    bool linked = false;
};

// The folder that holds the boxes' links: <runtime>/quenlow/boxes.
std::string BoxFolderPath();
