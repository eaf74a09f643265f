/*
 * Opens the master side of a pseudo-terminal and reads back what arrives from the terminal side.
 * The master is non-blocking, which lets the shared read loop stop when nothing is left.
 */
#include "support/PtySink.h"
#include "support/ReadBack.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

PtySink::PtySink() : master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    char name[PATH_MAX] = {};
    // The terminal side must be granted and unlocked before it can be opened by name.
    if (!master.Valid() || grantpt(master.Get()) < 0 || unlockpt(master.Get()) < 0 ||
        ptsname_r(master.Get(), name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal");
    path = name;
}

void PtySink::LeaveCooked()
{
    // O_NOCTTY keeps this terminal from becoming the test process's controlling one.
    const UniqueFd terminal(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.Valid())
        throw std::runtime_error("cannot open " + path);
    termios settings{};
    tcgetattr(terminal.Get(), &settings);
    // Adds flags to the current settings instead of replacing them; ONLCR, for example, turns a
    // written 0A into 0D 0A.
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_iflag |= ICRNL | IXON;
    settings.c_lflag |= ICANON | ECHO;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    tcsetattr(terminal.Get(), TCSANOW, &settings);
}

termios PtySink::Settings() const
{
    // On the controlling side the kernel answers with the terminal's own settings.
    termios settings{};
    tcgetattr(master.Get(), &settings);
    return settings;
}

std::vector<unsigned char> PtySink::Drain()
{
    return ReadAvailable(master.Valid() ? master.Get() : -1, received);
}

std::vector<unsigned char> PtySink::WaitFor(std::size_t count, int timeoutMs)
{
    ReadUntil(master.Valid() ? master.Get() : -1, received, count, timeoutMs);
    // All bytes so far, including those Drain has returned.
    return received;
}

void PtySink::Hang()
{
    master.Reset();
}
