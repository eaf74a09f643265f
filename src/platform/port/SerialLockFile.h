// The lock files by which Debian's serial programs (minicom among them) tell
// each other which lines they use: /var/lock/LCK..<name>, where <name> is the
// device's path below /dev with each '/' made '_' (LCK..ttyUSB0, LCK..pts_3),
// holding the holder's process id in ASCII, ten characters and a newline. A
// file whose process is gone is stale: it is taken over.
//
// Linux only: the port layer takes one for each terminal it opens. One owner
// at a time; errors through errno.
#pragma once

#include <string>
#include <sys/types.h>

class SerialLockFile
{
public:
    SerialLockFile() = default;
    ~SerialLockFile() { Release(); }
    SerialLockFile(SerialLockFile &&other) noexcept;
    SerialLockFile &operator=(SerialLockFile &&other) noexcept;
    SerialLockFile(const SerialLockFile &) = delete;
    SerialLockFile &operator=(const SerialLockFile &) = delete;

    // Takes the lock of the terminal at `device` (a link is followed to the
    // device) in `folder`. False with EBUSY when a live process other than
    // this one holds it. Where the folder does not let us write, or a stale
    // file cannot be removed, nothing is written and the lock counts as
    // taken: the files are a courtesy among the programs that can.
    bool Take(const std::string &device, const std::string &folder = "/var/lock");
    // Removes the file, only while it is still the one this object wrote.
    void Release();

    // The file's path once Take wrote it; empty otherwise.
    const std::string &Path() const { return path; }

private:
    std::string path;
    dev_t fileDevice = 0;
    ino_t fileNumber = 0;
};

// The lock file's name for the terminal at `device` (a path, links followed):
// "LCK..pts_3" for /dev/pts/3; a device outside /dev gives its last component.
std::string SerialLockName(const std::string &device);
