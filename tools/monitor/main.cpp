// quenlow-monitor: a virtual parallel port. Creates a FIFO (or uses a given
// one) for QUENLOW_LPT1 to point at and shows every byte that arrives as eight
// lamps, in hex, with its arrival time and the interval since the previous
// byte; optionally records a Value Change Dump. The program may open, close and
// re-open the port as often as it likes; Ctrl+C ends with a summary.
#include "monitor/ByteLog.h"
#include "monitor/VcdWriter.h"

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
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Options
{
    std::string fifo;
    std::string vcd;
    bool quiet = false;
    unsigned long long count = 0;
};

void Usage(std::FILE *out)
{
    std::fprintf(out, "usage: quenlow-monitor [--vcd FILE] [--quiet] [--count N] [FIFO]\n"
                      "  FIFO       the port to create or use (default /tmp/quenlow-lpt1)\n"
                      "  --vcd FILE also write the eight data lines as a Value Change Dump\n"
                      "  --quiet    print only the summary\n"
                      "  --count N  stop after N bytes\n"
                      "  --help     show this help\n"
                      "Then start Quenlow with QUENLOW_LPT1=FIFO.\n");
}

enum class Parsed
{
    Run,
    Help,
    Wrong
};

Parsed ParseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--vcd" && i + 1 < argc)
            options.vcd = argv[++i];
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--count" && i + 1 < argc)
            options.count = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "-h" || arg == "--help")
            return Parsed::Help;
        else if (!arg.empty() && arg[0] != '-' && options.fifo.empty())
            options.fifo = arg;
        else
            return Parsed::Wrong;
    }
    if (options.fifo.empty())
        options.fifo = "/tmp/quenlow-lpt1";
    return Parsed::Run;
}

std::int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case Parsed::Help:
        // Asked for: the usage is the answer, not an error.
        Usage(stdout);
        return 0;
    case Parsed::Wrong:
        Usage(stderr);
        return 2;
    case Parsed::Run:
        break;
    }

    bool created = false;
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
    const int fd = open(options.fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "quenlow-monitor: cannot open %s: %s\n", options.fifo.c_str(), std::strerror(errno));
        return 1;
    }

    std::unique_ptr<VcdWriter> vcd;
    if (!options.vcd.empty()) {
        vcd = std::make_unique<VcdWriter>(options.vcd);
        if (!vcd->Ok()) {
            std::fprintf(stderr, "quenlow-monitor: cannot write %s: %s\n", options.vcd.c_str(), std::strerror(errno));
            return 1;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    std::fprintf(stderr, "Listening on %s; start Quenlow with QUENLOW_LPT1=%s. Ctrl+C ends.\n", options.fifo.c_str(),
                 options.fifo.c_str());

    const std::int64_t start = Now();
    std::int64_t first = -1, previous = 0;
    IntervalStats stats;
    bool running = true;
    while (running) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        unsigned char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        const std::int64_t stamp = Now();
        for (ssize_t i = 0; i < n && running; ++i) {
            if (first < 0)
                first = stamp;
            if (!options.quiet)
                std::printf("%s\n", FormatByteLine(buffer[i], (stamp - first) / 1e9, (stamp - previous) / 1e6,
                                                   stats.Bytes() == 0)
                                        .c_str());
            if (vcd)
                vcd->Change(stamp - start, buffer[i]);
            stats.Add(stamp);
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
    close(fd);
    if (signals >= 0)
        close(signals);
    if (created)
        unlink(options.fifo.c_str());
    return 0;
}
