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
    // Only opens that succeed are heard, so one the kernel refused adds
    // nothing and its caller's close of nothing takes nothing away. Our own
    // open came before the watch.
    opens = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!opens.Valid() ||
        inotify_add_watch(opens.Get(), device.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = "cannot watch " + device + ": " + std::strerror(errno);
        opens.Reset();
        reader.Reset();
    }
}

void VirtualBox::FollowOpens()
{
    alignas(inotify_event) char events[4096];
    bool closed = false;
    ssize_t got;
    while ((got = read(opens.Get(), events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                ++openByOthers;
            } else if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                openByOthers = openByOthers > 0 ? openByOthers - 1 : 0;
                closed = true;
            } else if (event->mask & IN_Q_OVERFLOW) {
                // The count is lost; the program must be able to come back.
                openByOthers = 0;
                closed = true;
            }
        }
    }
    // inotify merges equal events in a row that were not read in between:
    // two opens (or two closes) in quick succession count as one, and the
    // hold then ends one close too early (or one too late).
    if (closed && openByOthers == 0)
        ioctl(terminal.Get(), TIOCNXCL);
}
