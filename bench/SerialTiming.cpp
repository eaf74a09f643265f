// How punctually the player's bytes reach a serial line compared with a FIFO,
// and how long a port takes from Open to its first byte.
//
// The player and the port channel run without a window, in this process. Each
// round opens the port (a FIFO, or a pseudo-terminal standing in for a trigger
// box, left cooked at 9600 baud by a "previous program" first), starts the
// player at once and stamps every byte as it arrives on the far side, on
// CLOCK_MONOTONIC, and as each write returns (through the port layer's write
// seam): a pseudo-terminal hands bytes to its far side from a kernel worker,
// whose delays under load show only in the far side's figures. The kinds
// alternate round by round, so both see the same load. Prints figures;
// asserts nothing.
//
//   bench_SerialTiming [PERIOD_MS STEPS ROUNDS]     (1 3000 3)
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/port/PortWriteCall.h"
#include "platform/timer/MmTimer.h"
#include "port/Player.h"
#include "port/PortChannel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds nsPerMs = 1'000'000;

Nanoseconds MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double Us(Nanoseconds ns)
{
    return double(ns) / 1000.0;
}

// When each write of the round returned.
std::vector<Nanoseconds> writeStamps(1 << 20);
std::atomic<std::size_t> writesStamped{0};

ssize_t StampedWrite(int fd, const void *buffer, std::size_t size)
{
    const ssize_t written = write(fd, buffer, size);
    const std::size_t k = writesStamped.fetch_add(1);
    if (k < writeStamps.size())
        writeStamps[k] = MonotonicNow();
    return written;
}

// Reads the far side of the port, stamping every byte as it arrives.
class Stamper
{
public:
    explicit Stamper(int fd) : fd(fd), stop(eventfd(0, EFD_CLOEXEC))
    {
        stamps.reserve(1 << 16);
        reader = std::thread([this] { Read(); });
    }
    ~Stamper()
    {
        const std::uint64_t one = 1;
        (void)!write(stop, &one, sizeof one);
        reader.join();
        close(stop);
    }
    bool WaitFor(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return stamps.size() >= count; });
    }
    std::vector<std::pair<Nanoseconds, std::uint8_t>> Take()
    {
        std::lock_guard guard(lock);
        return std::move(stamps);
    }

private:
    void Read()
    {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        std::uint8_t buffer[256];
        for (;;) {
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return;
            const Nanoseconds at = MonotonicNow();
            if (watched[1].revents != 0)
                return;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            std::lock_guard guard(lock);
            for (ssize_t i = 0; i < got; ++i)
                stamps.emplace_back(at, buffer[i]);
            arrived.notify_all();
        }
    }

    int fd;
    int stop;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Nanoseconds, std::uint8_t>> stamps;
    std::thread reader;
};

// The far side of a port: its path for the program, its read end for us.
struct FarSide
{
    std::string path;
    int fd = -1;
    ~FarSide()
    {
        if (fd >= 0)
            close(fd);
    }
};

void MakeFifo(FarSide &side)
{
    side.path = (std::filesystem::temp_directory_path() / ("quenlow-bench-" + std::to_string(getpid()) + ".fifo"));
    std::filesystem::remove(side.path);
    mkfifo(side.path.c_str(), 0600);
    side.fd = open(side.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void MakePty(FarSide &side)
{
    side.fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(side.fd);
    unlockpt(side.fd);
    side.path = ptsname(side.fd);
    // As a previous program leaves a serial port: cooked, 9600 baud.
    const int terminal = open(side.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    tcgetattr(terminal, &settings);
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_iflag |= ICRNL | IXON;
    cfsetospeed(&settings, B9600);
    tcsetattr(terminal, TCSANOW, &settings);
    close(terminal);
}

struct Figures
{
    bool measured = false;
    Nanoseconds openCall = 0;       // Open's own duration
    Nanoseconds toFirstByte = 0;    // from calling Open to the first byte's arrival
    Nanoseconds writeJitterP99 = 0; // as the writes returned
    Nanoseconds jitterMedian = 0;   // as the bytes arrived
    Nanoseconds jitterP99 = 0;
    unsigned long long skipped = 0; // deadlines the timer skipped
    long wrong = 0;                 // bytes that are not the next of the pattern
};

Nanoseconds Percentile(std::vector<Nanoseconds> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5))];
}

Figures Round(bool pty, int periodMs, std::size_t steps)
{
    FarSide side;
    if (pty)
        MakePty(side);
    else
        MakeFifo(side);
    Mutex lock;
    PatternStore store(lock);
    PortChannel channel(lock);
    std::atomic<UINT> timerId{0};
    std::atomic<std::int32_t> position{-1};
    Player player(channel, store, timerId, position);
    player.onWriteError = [](DWORD error) { std::printf("  write failed: %u\n", unsigned(error)); };
    player.StartUp();
    {
        ScopedLock<Mutex> guard(store.Lock());
        store.Resize(256);
        for (int row = 0; row < 256; ++row)
            for (unsigned bit = 0; bit < 8; ++bit)
                store.SetBit(row, bit, (row >> bit) & 1);
    }
    Figures figures;
    {
        Stamper stamper(side.fd);
        writesStamped = 0;
        const Nanoseconds before = MonotonicNow();
        const auto opened = channel.Open(side.path);
        figures.openCall = MonotonicNow() - before;
        if (opened.stage == PortChannel::OpenStage::Opened && player.Start(periodMs))
            stamper.WaitFor(steps, std::chrono::seconds(10 + steps / 100));
        player.Stop();
        channel.Close();
        if (const auto timing = player.Timing())
            figures.skipped = timing->skipped.load();
        const auto stamps = stamper.Take();
        if (stamps.size() < steps) {
            std::printf("  only %zu of %zu bytes arrived\n", stamps.size(), steps);
            player.ShutDown();
            return figures;
        }
        figures.toFirstByte = stamps[0].first - before;
        std::vector<Nanoseconds> jitter;
        for (std::size_t k = 1; k < steps; ++k) {
            jitter.push_back(std::llabs(stamps[k].first - stamps[k - 1].first - periodMs * nsPerMs));
            figures.wrong += stamps[k].second != std::uint8_t(stamps[k - 1].second + 1);
        }
        figures.wrong += stamps[0].second != 0;
        std::vector<Nanoseconds> writeJitter;
        const std::size_t writes = std::min({writesStamped.load(), writeStamps.size(), steps});
        for (std::size_t k = 1; k < writes; ++k)
            writeJitter.push_back(std::llabs(writeStamps[k] - writeStamps[k - 1] - periodMs * nsPerMs));
        figures.writeJitterP99 = Percentile(writeJitter, 0.99);
        figures.jitterMedian = Percentile(jitter, 0.5);
        figures.jitterP99 = Percentile(jitter, 0.99);
        figures.measured = true;
    }
    player.ShutDown();
    if (!pty)
        std::filesystem::remove(side.path);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    int periodMs = 1;
    std::size_t steps = 3000;
    int rounds = 3;
    if (argc == 4) {
        periodMs = std::atoi(argv[1]);
        steps = std::size_t(std::atoll(argv[2]));
        rounds = std::atoi(argv[3]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_SerialTiming [PERIOD_MS STEPS ROUNDS]\n");
        return 2;
    }
    std::printf("%u cores; %zu steps at %d ms per round, %d rounds of each, alternating\n",
                std::thread::hardware_concurrency(), steps, periodMs, rounds);
    SetPortWriteCall(StampedWrite);
    std::printf("| port | round | Open call | Open to first byte | write jitter p99 | arrival jitter median | "
                "arrival jitter p99 | deadlines skipped | wrong bytes |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::vector<Nanoseconds> p99[2];
    for (int round = 1; round <= rounds; ++round) {
        for (const bool pty : {false, true}) {
            const Figures f = Round(pty, periodMs, steps);
            const char *kind = pty ? "pty" : "FIFO";
            if (!f.measured) {
                std::printf("| %s | %d | not measured | | | | | | |\n", kind, round);
                continue;
            }
            p99[pty].push_back(f.writeJitterP99);
            std::printf("| %s | %d | %.0f us | %.0f us | %.1f us | %.1f us | %.1f us | %llu | %ld |\n", kind, round,
                        Us(f.openCall), Us(f.toFirstByte), Us(f.writeJitterP99), Us(f.jitterMedian), Us(f.jitterP99),
                        f.skipped, f.wrong);
        }
    }
    for (const bool pty : {false, true})
        if (!p99[pty].empty())
            std::printf("%s write jitter p99 over the rounds: %.1f .. %.1f us\n", pty ? "pty " : "FIFO",
                        Us(*std::min_element(p99[pty].begin(), p99[pty].end())),
                        Us(*std::max_element(p99[pty].begin(), p99[pty].end())));
    return 0;
}
