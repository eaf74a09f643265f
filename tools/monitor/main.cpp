// quenlow-monitor: a virtual parallel port. Creates a FIFO (or uses a given
// one) for QUENLOW_LPT1 to point at, or with --box a pseudo-terminal standing
// in for a USB trigger box, and shows every byte that arrives as eight lamps,
// in hex, with its arrival time and the interval since the previous byte;
// optionally records a Value Change Dump. The program may open, close and
// re-open the port as often as it likes; Ctrl+C ends with a summary.
#include "monitor/BoxLink.h"
#include "monitor/ByteLog.h"
#include "monitor/Options.h"
#include "monitor/VcdWriter.h"
#include "monitor/VirtualBox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    const ParsedOptions parsed = ParseMonitorOptions(argc, argv);
    switch (parsed.outcome) {
    case ParsedOptions::Outcome::Help:
        // Asked for: the usage is the answer, not an error.
        std::fputs(MonitorUsage(), stdout);
        return 0;
    case ParsedOptions::Outcome::Wrong:
        std::fprintf(stderr, "quenlow-monitor: %s\n", parsed.error.c_str());
        std::fputs(MonitorUsage(), stderr);
        return 2;
    case ParsedOptions::Outcome::Run:
        break;
    }
    const MonitorOptions &options = parsed.options;

    // Signals are taken from here on, so that an end by one still removes
    // what the monitor made.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stopSignals, stop);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    bool created = false;
    int fd = -1;
    std::unique_ptr<VirtualBox> box;
    std::unique_ptr<BoxLink> link;
    if (options.box) {
        box = std::make_unique<VirtualBox>();
        if (!box->Ok()) {
            std::fprintf(stderr, "quenlow-monitor: %s\n", box->Error().c_str());
            return 1;
        }
        link = std::make_unique<BoxLink>(options.boxName, box->DevicePath());
        if (!link->Ok()) {
            std::fprintf(stderr, "quenlow-monitor: %s\n", link->Error().c_str());
            return 1;
        }
        fd = box->ReadFd();
    } else {
        struct stat info
        {};
        if (lstat(options.fifo.c_str(), &info) == 0) {
            if (!S_ISFIFO(info.st_mode)) {
                std::fprintf(stderr, "quenlow-monitor: %s exists and is not a FIFO\n", options.fifo.c_str());
                return 1;
            }
        } else if (mkfifo(options.fifo.c_str(), 0600) == 0) {
            created = true;
        } else {
            std::fprintf(stderr, "quenlow-monitor: cannot create %s: %s\n", options.fifo.c_str(), std::strerror(errno));
            return 1;
        }

        // Read and write: the monitor's own write end keeps the FIFO open while the
        // program closes and re-opens the port, so we never see an end of file.
        fd = open(options.fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "quenlow-monitor: cannot open %s: %s\n", options.fifo.c_str(), std::strerror(errno));
            if (created)
                unlink(options.fifo.c_str());
            return 1;
        }
    }

    std::unique_ptr<VcdWriter> vcd;
    if (!options.vcd.empty()) {
        vcd = std::make_unique<VcdWriter>(options.vcd);
        if (!vcd->Ok()) {
            std::fprintf(stderr, "quenlow-monitor: cannot write %s: %s\n", options.vcd.c_str(), std::strerror(errno));
            if (created)
                unlink(options.fifo.c_str());
            return 1;
        }
    }

    if (!options.quiet && box) {
        std::fprintf(stderr,
                     "Virtual box %s on %s, linked from %s; choose it in Quenlow's port list or start Quenlow "
                     "with QUENLOW_LPT1=%s. Ctrl+C ends.\n",
                     options.boxName.c_str(), box->DevicePath().c_str(), link->Path().c_str(), link->Path().c_str());
    } else if (!options.quiet) {
        std::fprintf(stderr, "Listening on %s; start Quenlow with QUENLOW_LPT1=%s. Ctrl+C ends.\n",
                     options.fifo.c_str(), options.fifo.c_str());
    }

    const std::int64_t start = Now();
    std::int64_t first = -1, previous = 0;
    IntervalStats stats(static_cast<std::int64_t>(options.gapMs) * 1'000'000);
    bool running = true;
    while (running) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}, {box ? box->OpensFd() : -1, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        if (fds[2].revents & POLLIN)
            box->FollowOpens();
        if (!(fds[0].revents & POLLIN))
            continue;
        // One byte per read, each stamped as it is read. The bytes already
        // waiting behind the first when we woke are marked queued: their own
        // arrival came earlier than their stamp, by an unknown amount.
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) < 0 || waiting < 1)
            waiting = 1;
        for (int i = 0; i < waiting && running; ++i) {
            unsigned char byte = 0;
            if (read(fd, &byte, 1) != 1)
                break;
            const std::int64_t stamp = Now();
            if (first < 0)
                first = stamp;
            const bool queued = i > 0;
            const Arrival arrival = stats.Add(stamp, queued);
            if (!options.quiet)
                std::printf(
                    "%s\n",
                    FormatByteLine(byte, (stamp - first) / 1e9, (stamp - previous) / 1e6, arrival, queued).c_str());
            if (vcd)
                vcd->Change(stamp - start, byte);
            previous = stamp;
            if (options.count && stats.Bytes() >= options.count)
                running = false;
        }
        std::fflush(stdout);
    }

    if (vcd)
        vcd->Finish(Now() - start);
    stats.PrintSummary(stdout);
    std::fflush(stdout);
    if (!box)
        close(fd);
    if (signals >= 0)
        close(signals);
    if (created)
        unlink(options.fifo.c_str());
    return 0;
}
