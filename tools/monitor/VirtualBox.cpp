#include "monitor/VirtualBox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>

VirtualBox::VirtualBox()
{
    reader = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!reader.Valid() || grantpt(reader.Get()) < 0 || unlockpt(reader.Get()) < 0) {
        error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        reader.Reset();
        return;
    }
    char name[128] = {};
    if (ptsname_r(reader.Get(), name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        reader.Reset();
        return;
    }
    device = name;
    // A new terminal translates a newline into two bytes; a box's line must not.
    terminal = UniqueFd(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (!terminal.Valid() || tcgetattr(terminal.Get(), &settings) < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        reader.Reset();
        return;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(terminal.Get(), TCSANOW, &settings) < 0) {
        error = "cannot set " + device + " raw: " + std::strerror(errno);
        reader.Reset();
        return;
    }
    closes = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!closes.Valid() || inotify_add_watch(closes.Get(), device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = "cannot watch " + device + ": " + std::strerror(errno);
        closes.Reset();
        reader.Reset();
    }
}

void VirtualBox::ReleaseAfterClose() const
{
    alignas(inotify_event) char events[4096];
    while (read(closes.Get(), events, sizeof events) > 0) {
    }
    // A close by one of two programs that share the terminal ends the hold
    // too: the kernel's count of opens cannot be read from here.
    ioctl(terminal.Get(), TIOCNXCL);
}
