// How punctually the pattern player puts its bytes on the wire, and with which
// scheduling its timer thread actually ran.
//
// Each run writes into a FIFO whose reader thread, in this process, stamps every
// byte's arrival on CLOCK_MONOTONIC. The writer runs in a child process: the
// player (real main window, Start and Stop), or one of two reference loops, a
// bare loop sleeping to absolute deadlines and a naive loop that sleeps one
// period after each write. The references ask for real-time priority the way
// the platform timer does. Prints figures and a summary table; asserts nothing.
//
//   bench_PlayerTiming [--as-user NAME] [--load N] [PERIOD_MS STEPS]
//
// --as-user NAME (as root): every plan runs as root, as NAME with the system
//   bus hidden (no RealtimeKit), and as NAME with the system bus as found
//   ($DBUS_SYSTEM_BUS_ADDRESS, else the standard one).
// --load N: the loaded plan runs N CPU-bound processes beside the writer (2).
// PERIOD_MS STEPS: that plan, unloaded and loaded, instead of the usual ones.
#include "app/Application.h"
#include "app/FormMain.h"
#include "platform/timer/MmTimer.h"
#include "platform/timer/RealtimePriority.h"
#include "port/Player.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The same scheduling the platform timer gets: real-time from the kernel, else
// from RealtimeKit (waited for here, before the thread's work begins).
void RequestRealtime()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (!RequestRealtimePriority())
        PromoteThroughRealtimeKit(CurrentThreadId());
}

std::string PolicyOf(pid_t tid)
{
    const int policy = sched_getscheduler(tid);
    sched_param param{};
    sched_getparam(tid, &param);
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_FIFO:
        return "SCHED_FIFO " + std::to_string(param.sched_priority);
    case SCHED_RR:
        return "SCHED_RR " + std::to_string(param.sched_priority);
    case SCHED_OTHER:
        return "SCHED_OTHER";
    default:
        return policy < 0 ? "unknown" : "policy " + std::to_string(policy);
    }
}

// The platform timer's thread in this process, found by its name.
std::string TimerThreadPolicy()
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == timerThreadName)
            return PolicyOf(pid_t(std::stol(task.path().filename().string())));
    }
    return "no timer thread";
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
    FifoSink(std::string fifoPath, std::optional<uid_t> writer) : path(std::move(fifoPath))
    {
        std::filesystem::remove(path);
        if (mkfifo(path.c_str(), 0600) != 0 || (writer && chown(path.c_str(), *writer, gid_t(-1)) != 0)) {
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
    Nanoseconds cpu = 0;   // the writer's process CPU time during the run
    Nanoseconds wall = 0;
    std::string policy; // the writing thread's scheduling, seen just before it stopped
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
    bool measured = false;
    Nanoseconds jitterMedian = 0;
    Nanoseconds jitterP99 = 0;
    long long deadlinesSkipped = 0;
    long lost = 0;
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
    Figures figures{true, Percentile(jitter, 0.5), Percentile(jitter, 0.99), 0, lost};

    std::printf("%-20s %zu bytes, lost %ld, repeated %ld; CPU %.2f %% of one core; thread %s\n", name, n, lost,
                repeated, run.wall ? 100.0 * double(run.cpu) / double(run.wall) : 0.0, run.policy.c_str());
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
        figures.deadlinesSkipped = static_cast<long long>(deadlines - Nanoseconds(n - 1));
        std::printf("%-20s   deadlines skipped about %lld (mean interval between bytes %.6f ms)\n", "",
                    figures.deadlinesSkipped, double(span) / double(n - 1) / nsPerMs);
    }
    return figures;
}

struct Account
{
    std::string name;
    std::string home;
    uid_t uid;
    gid_t gid;
};

// Who the writer runs as.
struct Setup
{
    std::string label;
    std::optional<Account> user; // switched to in the child; none: as started
    bool hideBus = false;        // no system bus, so no RealtimeKit
};

enum class Writer
{
    bareLoop,
    naiveLoop,
    player
};

// A plain thread writing one byte per period.
class LoopWriter
{
public:
    LoopWriter(const std::string &path, Writer kind, Nanoseconds period) : kind(kind), period(period)
    {
        fd = open(path.c_str(), O_WRONLY);
    }
    ~LoopWriter() { close(fd); }

    // The start time, once the thread has its scheduling.
    Nanoseconds Start()
    {
        std::promise<Nanoseconds> started;
        auto start = started.get_future();
        thread = std::thread([this, &started] { Loop(started); });
        return start.get();
    }

    // The thread's scheduling, then stops it.
    std::string Stop()
    {
        const std::string seen = tid ? PolicyOf(tid) : "unknown";
        stopping = true;
        thread.join();
        return seen;
    }

private:
    void Loop(std::promise<Nanoseconds> &started)
    {
        RequestRealtime();
        tid = CurrentThreadId();
        const Nanoseconds start = MonotonicNow();
        started.set_value(start);
        for (std::int64_t k = 1; !stopping; ++k) {
            if (kind == Writer::bareLoop) {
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

    Writer kind;
    Nanoseconds period;
    int fd = -1;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// The child's side of the conversation: it waits for one byte from the parent
// before it starts and again before it stops, and reports one line each time.
class ParentLink
{
public:
    ParentLink(int commands, int reports) : commands(commands), reports(reports) {}
    bool Await()
    {
        char byte = 0;
        return read(commands, &byte, 1) == 1;
    }
    void Say(const std::string &line)
    {
        const std::string text = line + "\n";
        (void)!write(reports, text.data(), text.size());
    }

private:
    int commands;
    int reports;
};

int RunPlayerChild(ParentLink &parent, const std::string &fifo, Nanoseconds period)
{
    int argc = 1;
    char name[] = "bench_PlayerTiming";
    char *argv[] = {name, nullptr};
    TApplication app(argc, argv);
    ApplicationWindows windows;
    // The main window's first showing would also open the port a second later;
    // only its timer-resolution share is wanted here.
    frmMain->player.StartUp();
    // Through the window's own calls, as the grid's cells set the bytes.
    frmMain->SetRowsCount(patternLength);
    for (int row = 0; row < patternLength; ++row)
        for (std::uint8_t bit = 0; bit < 8; ++bit)
            frmMain->SetPatternBit(row, bit, (row >> bit) & 1);
    frmMain->edStepPeriod->setText(QString::number(period / nsPerMs));
    if (!parent.Await())
        return 1; // the FIFO is there from now on
    qputenv("QUENLOW_LPT1", QByteArray::fromStdString(fifo));
    frmMain->cbLpt->setCurrentIndex(0);
    frmMain->btnOpenClick(nullptr);
    const Nanoseconds cpuBefore = ProcessCpu();
    const Nanoseconds start = MonotonicNow();
    frmMain->btnStartClick(nullptr);
    parent.Say("start " + std::to_string(start));
    parent.Await();
    std::string policy = TimerThreadPolicy();
    const Nanoseconds cpu = ProcessCpu() - cpuBefore;
    const Nanoseconds wall = MonotonicNow() - start;
    // The timer's own figures, which the window shows, beside what the reader measured.
    if (const auto figures = frmMain->player.Timing()) {
        char own[96];
        std::snprintf(own, sizeof own, "; timer's figures: %llu skipped, worst lateness %.1f us",
                      static_cast<unsigned long long>(figures->skipped.load()),
                      static_cast<double>(figures->worstLatenessNs.load()) / 1e3);
        policy += own;
    }
    frmMain->btnStopClick(nullptr);
    frmMain->btnCloseClick(nullptr);
    parent.Say("done " + std::to_string(cpu) + " " + std::to_string(wall) + " " + policy);
    return 0; // the main window's destruction ends the resolution request
}

int RunLoopChild(ParentLink &parent, Writer kind, const std::string &fifo, Nanoseconds period)
{
    if (!parent.Await())
        return 1; // the FIFO is there from now on
    LoopWriter writer(fifo, kind, period);
    const Nanoseconds cpuBefore = ProcessCpu();
    const Nanoseconds start = writer.Start();
    parent.Say("start " + std::to_string(start));
    parent.Await();
    const Nanoseconds cpu = ProcessCpu() - cpuBefore;
    const Nanoseconds wall = MonotonicNow() - start;
    const std::string policy = writer.Stop();
    parent.Say("done " + std::to_string(cpu) + " " + std::to_string(wall) + " " + policy);
    return 0;
}

// In the child, before anything else: become the setup's user. Irreversible,
// which is why each run has a process of its own.
bool Become(const Setup &setup)
{
    if (setup.hideBus)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    if (!setup.user)
        return true;
    const Account &user = *setup.user;
    setenv("HOME", user.home.c_str(), 1);
    setenv("USER", user.name.c_str(), 1);
    setenv("LOGNAME", user.name.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR"); // root's; Qt only warns without one
    return initgroups(user.name.c_str(), user.gid) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 &&
           setuid(0) != 0; // and there is no way back
}

// CPU-bound processes beside a run, killed when it ends.
class BusyLoad
{
public:
    explicit BusyLoad(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;) {
                    const std::uint64_t next = spin + 1;
                    spin = next;
                }
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    ~BusyLoad()
    {
        for (const pid_t pid : pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

private:
    std::vector<pid_t> pids;
};

// Reads one line from the child; empty when it has gone.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// One writer in a child process of its own, this process stamping its bytes.
Run Measure(const Setup &setup, Writer kind, const std::string &fifo, Nanoseconds period, std::size_t steps)
{
    int commands[2];
    int reports[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(reports, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(commands[1]);
        close(reports[0]);
        ParentLink parent(commands[0], reports[1]);
        if (!Become(setup)) {
            std::perror("cannot switch user");
            _exit(1);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL); // after the switch, which clears it
        _exit(kind == Writer::player ? RunPlayerChild(parent, fifo, period) : RunLoopChild(parent, kind, fifo, period));
    }
    close(commands[0]);
    close(reports[1]);

    Run run;
    {
        FifoSink sink(fifo, setup.user ? std::optional<uid_t>(setup.user->uid) : std::nullopt);
        const char go = 'g';
        (void)!write(commands[1], &go, 1);
        std::istringstream started(ReadLine(reports[0]));
        std::string word;
        if (started >> word >> run.start && word == "start") {
            if (!sink.WaitFor(steps, std::chrono::seconds(10 + steps / 100)))
                std::printf("  (time-out waiting for %zu bytes)\n", steps);
        } else
            std::printf("  (the writer did not start)\n");
        (void)!write(commands[1], &go, 1);
        std::istringstream done(ReadLine(reports[0]));
        if (done >> word >> run.cpu >> run.wall && word == "done")
            std::getline(done >> std::ws, run.policy);
        run.stamps = sink.Take();
    }
    close(commands[1]);
    close(reports[0]);
    waitpid(child, nullptr, 0);
    return run;
}

struct Plan
{
    int periodMs;
    std::size_t steps;
    int load; // CPU-bound processes beside it
};

struct Row
{
    std::string runAs;
    int load;
    std::string policy;
    Figures player;
    Figures bare;
};

void PrintTable(const std::vector<Row> &rows, const Plan &plan)
{
    std::printf("\n== player at %d ms, %zu steps ==\n", plan.periodMs, plan.steps);
    std::printf("| run as | load | player's thread | deadlines skipped | jitter p99 | bare loop p99 |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row &row : rows) {
        if (!row.player.measured) {
            std::printf("| %s | %d | %s | not measured | | |\n", row.runAs.c_str(), row.load, row.policy.c_str());
            continue;
        }
        std::printf("| %s | %d | %s | %lld | %.0f us | %.0f us |\n", row.runAs.c_str(), row.load, row.policy.c_str(),
                    row.player.deadlinesSkipped, Us(row.player.jitterP99), Us(row.bare.jitterP99));
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_PlayerTiming [--as-user NAME] [--load N] [PERIOD_MS STEPS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<Account> asUser;
    int load = 2;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--as-user" && i + 1 < argc) {
            const passwd *found = getpwnam(argv[++i]);
            if (!found) {
                std::fprintf(stderr, "no such user: %s\n", argv[i]);
                return 2;
            }
            asUser = Account{found->pw_name, found->pw_dir, found->pw_uid, found->pw_gid};
        } else if (arg == "--load" && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        else if (!arg.empty() && arg[0] != '-')
            numbers.push_back(arg);
        else
            return Usage();
    }
    if (asUser && geteuid() != 0) {
        std::fprintf(stderr, "--as-user needs root: it switches to that user for its runs\n");
        return 2;
    }
    if (!numbers.empty() && numbers.size() != 2)
        return Usage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::vector<Plan> plans = {{1, 10000, 0}, {10, 2000, 0}, {1, 3000, load}};
    if (asUser)
        plans = {{1, 3000, 0}, {1, 3000, load}};
    if (!numbers.empty()) {
        const Plan plan{std::atoi(numbers[0].c_str()), std::size_t(std::atoll(numbers[1].c_str())), 0};
        plans = {plan, {plan.periodMs, plan.steps, load}};
    }

    std::vector<Setup> setups;
    const passwd *found = getpwuid(geteuid());
    const std::string self = found ? found->pw_name : std::to_string(geteuid());
    if (asUser) {
        setups.push_back({"root", std::nullopt, false});
        setups.push_back({asUser->name + " without RealtimeKit", asUser, true});
        setups.push_back({asUser->name + " with RealtimeKit", asUser, false});
    } else
        setups.push_back({self, std::nullopt, false});

    std::printf("%u cores; byte k due at start + (k + 1) x period; the stamping reader runs as %s\n",
                std::thread::hardware_concurrency(), self.c_str());

    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("quenlow-bench-" + std::to_string(getpid()) + ".fifo")).string();
    std::vector<std::vector<Row>> tables(plans.size());
    for (const Setup &setup : setups) {
        for (std::size_t p = 0; p < plans.size(); ++p) {
            const Plan &plan = plans[p];
            const Nanoseconds period = plan.periodMs * nsPerMs;
            std::printf("\n== %s: %zu steps at %d ms, %d CPU-bound processes beside ==\n", setup.label.c_str(),
                        plan.steps, plan.periodMs, plan.load);
            BusyLoad busy(plan.load);
            const Run bare = Measure(setup, Writer::bareLoop, fifo, period, plan.steps);
            const Run naive = Measure(setup, Writer::naiveLoop, fifo, period, plan.steps);
            const Run player = Measure(setup, Writer::player, fifo, period, plan.steps);
            const Figures bareFigures = Report("bare absolute loop", bare, period, plan.steps, false);
            Report("naive sleep loop", naive, period, plan.steps, false);
            const Figures playerFigures = Report("player", player, period, plan.steps, true);
            std::printf("player vs bare loop: jitter median %.2fx (target <= 2x), p99 %.1f us (limit 2x bare + 100 = "
                        "%.1f us)\n",
                        bareFigures.jitterMedian ? double(playerFigures.jitterMedian) / double(bareFigures.jitterMedian)
                                                 : 0.0,
                        Us(playerFigures.jitterP99), (2.0 * double(bareFigures.jitterP99) + 100000.0) / 1000.0);
            tables[p].push_back({setup.label, plan.load, player.policy, playerFigures, bareFigures});
        }
    }
    for (std::size_t p = 0; p < plans.size(); ++p) {
        // Plans that differ only in their load share one table.
        if (p > 0 && plans[p].periodMs == plans[p - 1].periodMs && plans[p].steps == plans[p - 1].steps)
            continue;
        std::vector<Row> rows;
        for (std::size_t q = p; q < plans.size(); ++q)
            if (plans[q].periodMs == plans[p].periodMs && plans[q].steps == plans[p].steps)
                rows.insert(rows.end(), tables[q].begin(), tables[q].end());
        std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
            const auto rank = [&](const Row &row) {
                for (std::size_t s = 0; s < setups.size(); ++s)
                    if (setups[s].label == row.runAs)
                        return s;
                return setups.size();
            };
            return rank(a) < rank(b);
        });
        PrintTable(rows, plans[p]);
    }
    return 0;
}
