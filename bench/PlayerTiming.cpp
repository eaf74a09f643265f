// How punctually the pattern player puts its bytes on the wire.
//
// Each run writes into a FIFO whose reader thread stamps every byte's arrival on
// CLOCK_MONOTONIC. The player (real main window, Start and Stop) is measured
// beside two reference writers into the same kind of FIFO: a bare loop sleeping
// to absolute deadlines, and a naive loop that sleeps one period after each
// write. Prints figures; asserts nothing.
#include "app/Application.h"
#include "app/FormMain.h"
#include "platform/timer/MmTimer.h"
#include "port/Player.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds nsPerSecond = 1'000'000'000;
constexpr Nanoseconds nsPerMs = 1'000'000;
constexpr int patternLength = 256; // byte k carries k mod 256, so a lost or repeated byte shows

Nanoseconds MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

Nanoseconds ProcessCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (Nanoseconds(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * nsPerSecond +
           (Nanoseconds(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

// The same scheduling the platform timer asks for, so that the references
// differ from the player only in how they wait.
bool RequestRealtime()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

struct Stamp
{
    Nanoseconds at;
    std::uint8_t value;
};

// A FIFO and the thread that reads it, stamping each byte as it arrives.
class FifoSink
{
public:
    explicit FifoSink(std::string fifoPath) : path(std::move(fifoPath))
    {
        std::filesystem::remove(path);
        if (mkfifo(path.c_str(), 0600) != 0) {
            std::perror("mkfifo");
            std::exit(1);
        }
        // Read-write, so the reader never sees end-of-file between writers.
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        stop = eventfd(0, 0);
        stamps.reserve(32768);
        reader = std::thread([this] { Read(); });
    }

    ~FifoSink()
    {
        const std::uint64_t one = 1;
        (void)!write(stop, &one, sizeof one);
        reader.join();
        close(stop);
        close(fd);
        std::filesystem::remove(path);
    }

    const std::string &Path() const { return path; }

    bool WaitFor(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, limit, [&] { return stamps.size() >= count; });
    }

    std::vector<Stamp> Take()
    {
        std::lock_guard guard(lock);
        return std::move(stamps);
    }

    Nanoseconds ReaderCpu() const
    {
        clockid_t clock{};
        timespec used{};
        if (pthread_getcpuclockid(const_cast<std::thread &>(reader).native_handle(), &clock) != 0 ||
            clock_gettime(clock, &used) != 0)
            return 0;
        return Nanoseconds(used.tv_sec) * nsPerSecond + used.tv_nsec;
    }

private:
    void Read()
    {
        RequestRealtime();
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
                stamps.push_back({at, buffer[i]});
            arrived.notify_all();
        }
    }

    std::string path;
    int fd = -1;
    int stop = -1;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Stamp> stamps;
    std::thread reader;
};

struct Run
{
    Nanoseconds start = 0; // byte k is due at start + (k + 1) x period
    Nanoseconds cpu = 0;   // process CPU time spent during the run, reader excluded
    Nanoseconds wall = 0;
    std::vector<Stamp> stamps;
};

Nanoseconds Percentile(std::vector<Nanoseconds> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

struct Figures
{
    Nanoseconds jitterMedian = 0;
    Nanoseconds jitterP99 = 0;
};

double Us(Nanoseconds ns)
{
    return double(ns) / 1000.0;
}

Nanoseconds MedianOf(const std::vector<Nanoseconds> &values, std::size_t from, std::size_t to)
{
    return Percentile(
        std::vector<Nanoseconds>(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to)), 0.5);
}

// `onGrid`: the writer aims at start + m x period and skips a deadline it has
// missed rather than catching up (the player), so each byte is also measured
// against the last deadline before its arrival, and the deadlines that passed
// without a byte are counted. The bare loop catches up instead, so counting bytes is
// right for it.
Figures Report(const char *name, const Run &run, Nanoseconds period, std::size_t steps, bool onGrid)
{
    const std::size_t n = std::min(steps, run.stamps.size());
    if (n < 200) {
        std::printf("%-20s only %zu of %zu bytes arrived\n", name, n, steps);
        return {};
    }
    std::vector<Nanoseconds> lateness; // against start + (k + 1) x period, k counting bytes
    std::vector<Nanoseconds> gridLateness;
    std::vector<Nanoseconds> jitter;
    long lost = 0;
    long repeated = 0;
    long close = 0; // bytes less than half a period after the one before: catch-up bursts
    for (std::size_t k = 0; k < n; ++k) {
        const auto &stamp = run.stamps[k];
        lateness.push_back(stamp.at - (run.start + Nanoseconds(k + 1) * period));
        // The last deadline before the arrival; a byte more than a period late
        // (the writer or the reader held up) is thus counted less late than it was.
        gridLateness.push_back((stamp.at - run.start) % period);
        if (k == 0)
            continue;
        const Nanoseconds interval = stamp.at - run.stamps[k - 1].at;
        jitter.push_back(std::llabs(interval - period));
        close += interval < period / 2 ? 1 : 0;
        const int expected = (run.stamps[k - 1].value + 1) % patternLength;
        if (stamp.value == run.stamps[k - 1].value)
            ++repeated;
        else if (stamp.value != expected)
            lost += (stamp.value - expected + patternLength) % patternLength;
    }
    const Nanoseconds span = run.stamps[n - 1].at - run.stamps[0].at;
    const std::size_t tenth = n / 10;
    const Figures figures{Percentile(jitter, 0.5), Percentile(jitter, 0.99)};

    std::printf("%-20s %zu bytes, lost %ld, repeated %ld; CPU %.2f %% of one core\n", name, n, lost, repeated,
                100.0 * double(run.cpu) / double(run.wall));
    std::printf("%-20s   interval jitter |interval - period|: median %7.1f us  p99 %8.1f us;"
                " intervals under half a period %ld\n",
                "", Us(figures.jitterMedian), Us(figures.jitterP99), close);
    // Drift: how much later the typical byte of the last tenth is than that of
    // the first; the mean period follows from it without being thrown off by a
    // single late byte at either end.
    const auto report = [&](const char *against, const std::vector<Nanoseconds> &late) {
        const Nanoseconds drift = MedianOf(late, n - tenth, n) - MedianOf(late, 0, tenth);
        const double typicalSpan = double(span) * double(n - tenth) / double(n);
        std::printf("%-20s   late vs %-27s median %9.1f us  p99 %9.1f us  max %9.1f us\n", "", against,
                    Us(Percentile(late, 0.5)), Us(Percentile(late, 0.99)),
                    Us(*std::max_element(late.begin(), late.end())));
        std::printf("%-20s   %-35s drift %+9.1f us, mean period %.6f ms (%+.5f %%)\n", "", "", Us(drift),
                    double(period) * (1.0 + double(drift) / typicalSpan) / nsPerMs,
                    100.0 * double(drift) / typicalSpan);
    };
    report("start + k x period:", lateness);
    if (onGrid) {
        report("last deadline (mod period):", gridLateness);
        const auto deadlines = (span + period / 2) / period;
        std::printf("%-20s   deadlines skipped about %lld (mean interval between bytes %.6f ms)\n", "",
                    static_cast<long long>(deadlines - Nanoseconds(n - 1)), double(span) / double(n - 1) / nsPerMs);
    }
    return figures;
}

// Runs a writer until the sink has the bytes, charging the writer the process's
// CPU time less the reader's.
Run Measure(FifoSink &sink, std::size_t steps, const std::function<Nanoseconds()> &start,
            const std::function<void()> &stop)
{
    Run run;
    const Nanoseconds cpuBefore = ProcessCpu() - sink.ReaderCpu();
    const Nanoseconds wallBefore = MonotonicNow();
    run.start = start();
    const auto limit = std::chrono::seconds(10 + steps / 100);
    if (!sink.WaitFor(steps, limit))
        std::printf("  (time-out waiting for %zu bytes)\n", steps);
    stop();
    run.wall = MonotonicNow() - wallBefore;
    run.cpu = ProcessCpu() - sink.ReaderCpu() - cpuBefore;
    run.stamps = sink.Take();
    return run;
}

// A plain thread writing one byte per period.
class LoopWriter
{
public:
    enum class Kind
    {
        absoluteDeadlines,
        sleepAfterWrite
    };

    LoopWriter(const std::string &path, Kind kind, Nanoseconds period) : kind(kind), period(period)
    {
        fd = open(path.c_str(), O_WRONLY);
    }
    ~LoopWriter() { close(fd); }

    Nanoseconds Start()
    {
        const Nanoseconds start = MonotonicNow();
        thread = std::thread([this, start] { Loop(start); });
        return start;
    }

    void Stop()
    {
        stopping = true;
        thread.join();
    }

private:
    void Loop(Nanoseconds start)
    {
        RequestRealtime();
        for (std::int64_t k = 1; !stopping; ++k) {
            if (kind == Kind::absoluteDeadlines) {
                const Nanoseconds due = start + k * period;
                const timespec at{time_t(due / nsPerSecond), long(due % nsPerSecond)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
                }
            } else {
                const timespec gap{time_t(period / nsPerSecond), long(period % nsPerSecond)};
                nanosleep(&gap, nullptr);
            }
            const std::uint8_t value = std::uint8_t((k - 1) % patternLength);
            (void)!write(fd, &value, 1);
        }
    }

    Kind kind;
    Nanoseconds period;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

Run MeasureLoop(const std::string &fifo, LoopWriter::Kind kind, Nanoseconds period, std::size_t steps)
{
    FifoSink sink(fifo);
    LoopWriter writer(sink.Path(), kind, period);
    return Measure(
        sink, steps, [&] { return writer.Start(); }, [&] { writer.Stop(); });
}

Run MeasurePlayer(const std::string &fifo, Nanoseconds period, std::size_t steps)
{
    FifoSink sink(fifo);
    qputenv("QUENLOW_LPT1", QByteArray::fromStdString(sink.Path()));
    frmMain->cbLpt->setCurrentIndex(0);
    frmMain->btnOpenClick(nullptr);
    frmMain->edStepPeriod->setText(QString::number(period / nsPerMs));
    Run run = Measure(
        sink, steps,
        [&] {
            const Nanoseconds start = MonotonicNow();
            frmMain->btnStartClick(nullptr);
            return start;
        },
        [&] { frmMain->btnStopClick(nullptr); });
    frmMain->btnCloseClick(nullptr);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    ApplicationWindows windows;
    // The main window's first showing would also open the port a second later;
    // only its timer-resolution share is wanted here.
    frmMain->player.StartUp();
    {
        ScopedLock<Mutex> lock(patternMutex);
        frmMain->pattern.resize(patternLength);
        for (int i = 0; i < patternLength; ++i)
            frmMain->pattern[std::size_t(i)] = std::uint8_t(i);
    }

    bool realtime = false;
    std::thread([&] { realtime = RequestRealtime(); }).join();
    std::printf("real-time priority %s; %u cores; byte k due at start + (k + 1) x period\n",
                realtime ? "granted" : "refused (normal priority)", std::thread::hardware_concurrency());

    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("quenlow-bench-" + std::to_string(getpid()) + ".fifo")).string();
    struct Plan
    {
        int periodMs;
        std::size_t steps;
    };
    std::vector<Plan> plans = {{1, 10000}, {10, 2000}};
    // "PERIOD_MS STEPS" runs that one plan instead.
    if (argc == 3)
        plans = {{std::atoi(argv[1]), std::size_t(std::atoll(argv[2]))}};
    for (const Plan plan : plans) {
        const Nanoseconds period = plan.periodMs * nsPerMs;
        std::printf("\n== %zu steps at %d ms ==\n", plan.steps, plan.periodMs);
        const Run bare = MeasureLoop(fifo, LoopWriter::Kind::absoluteDeadlines, period, plan.steps);
        const Run naive = MeasureLoop(fifo, LoopWriter::Kind::sleepAfterWrite, period, plan.steps);
        const Run player = MeasurePlayer(fifo, period, plan.steps);
        const Figures bareFigures = Report("bare absolute loop", bare, period, plan.steps, false);
        Report("naive sleep loop", naive, period, plan.steps, false);
        const Figures playerFigures = Report("player", player, period, plan.steps, true);
        std::printf(
            "player vs bare loop: jitter median %.2fx (target <= 2x), p99 %.1f us (limit 2x bare + 100 = %.1f us)\n",
            bareFigures.jitterMedian ? double(playerFigures.jitterMedian) / double(bareFigures.jitterMedian) : 0.0,
            double(playerFigures.jitterP99) / 1000.0, (2.0 * double(bareFigures.jitterP99) + 100000.0) / 1000.0);
    }

    return 0; // the main window's destruction stops the player and ends the resolution request
}
