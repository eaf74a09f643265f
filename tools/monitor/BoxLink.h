// The name under which Quenlow finds a virtual box: a symbolic link
// <runtime>/quenlow/boxes/<name> to the pseudo-terminal, where <runtime> is
// $XDG_RUNTIME_DIR, or /tmp/quenlow-<uid> when that is unset. The folders are
// the user's own (mode 0700); one owned by someone else, or a link in their
// place, is refused, since another user could then swap the box's target.
#pragma once

#include "platform/files/UniqueFd.h"

#include <string>

class BoxLink
{
public:
    // Links `name` to `target`. A link of that name whose target is gone is
    // left over from a monitor that was killed and is replaced; a live one
    // belongs to a running monitor and is refused. Ok() tells; Error() says why.
    BoxLink(const std::string &name, const std::string &target);
    // Removes the link, unless another monitor has taken the name since.
    ~BoxLink();
    BoxLink(const BoxLink &) = delete;
    BoxLink &operator=(const BoxLink &) = delete;

    bool Ok() const { return linked; }
    const std::string &Error() const { return error; }
    const std::string &Path() const { return path; }

private:
    UniqueFd folder;
    std::string name;
    std::string target;
    std::string path;
    std::string error;
    bool linked = false;
};

// The folder that holds the boxes' links: <runtime>/quenlow/boxes.
std::string BoxFolderPath();
