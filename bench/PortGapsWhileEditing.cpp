// The gaps between bytes at the port while the window saves, opens and undoes
// a million-row pattern, against the same run with no editing.
//
// The main window plays at 1 ms into a FIFO; a reader thread of this process,
// at real-time priority above the timer's, stamps each byte's arrival on
// CLOCK_MONOTONIC. Each phase runs its editing action back to back on the GUI
// thread for a few seconds (none at all in the first), and the widest gap
// between two bytes is reported with the timer's own worst lateness. As root
// the timer thread runs at SCHED_FIFO. Prints figures; asserts nothing.
//
//   bench_PortGapsWhileEditing [SECONDS_PER_PHASE] [--load N] [--bare]
//
// --load N: N CPU-bound processes run beside every phase (0 by default), as a
//   busy desktop would.
// --bare: each phase runs again with the player stopped and a bare loop at the
//   timer's priority writing instead, which shares nothing with the window: the
//   gaps the machine itself makes (a virtual machine's file system, say).
#include "app/Application.h"
#include "app/FormMain.h"
#include "pattern/PatternFile.h"
#include "platform/profile/AtomicFile.h"
#include "platform/timer/MmTimer.h"
#include "ui/errors/MessageBox.h"
#include "ui/window/QuestionBox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds nsPerMs = 1'000'000;
constexpr std::int32_t millionRows = 1'000'000;

Nanoseconds MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Reads the FIFO and keeps each arrival's time.
class StampingReader
{
public:
    explicit StampingReader(std::string fifoPath) : path(std::move(fifoPath))
    {
        std::filesystem::remove(path);
        if (mkfifo(path.c_str(), 0600) != 0) {
            std::perror("mkfifo");
            std::exit(1);
        }
        // Read-write, so the reader never sees end-of-file between writers.
        fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
        stop = eventfd(0, 0);
        reader = std::thread([this] { Read(); });
    }
    ~StampingReader()
    {
        const std::uint64_t one = 1;
        (void)!write(stop, &one, sizeof one);
        reader.join();
        close(stop);
        close(fd);
        std::filesystem::remove(path);
    }
    StampingReader(const StampingReader &) = delete;
    StampingReader &operator=(const StampingReader &) = delete;

    std::vector<Nanoseconds> Take()
    {
        std::lock_guard guard(lock);
        return std::exchange(stamps, {});
    }

private:
    void Read()
    {
        // Above the timer's SCHED_FIFO 10, so a byte is stamped when it arrives.
        sched_param param{};
        param.sched_priority = 20;
        sched_setscheduler(0, SCHED_FIFO, &param);
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        std::uint8_t buffer[256];
        for (;;) {
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return;
            const Nanoseconds at = MonotonicNow();
            if (watched[1].revents != 0)
                return;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            std::lock_guard guard(lock);
            for (ssize_t i = 0; i < got; ++i)
                stamps.push_back(at);
        }
    }

    std::string path;
    int fd = -1;
    int stop = -1;
    std::mutex lock;
    std::vector<Nanoseconds> stamps;
    std::thread reader;
};

// The floor the machine itself sets: a bare loop at the timer's priority that
// writes one byte per period to the same FIFO and shares nothing with the window.
class BareLoop
{
public:
    explicit BareLoop(const std::string &path) : fd(open(path.c_str(), O_WRONLY | O_NONBLOCK))
    {
        thread = std::thread([this] { Loop(); });
    }
    ~BareLoop()
    {
        stopping = true;
        thread.join();
        close(fd);
    }
    BareLoop(const BareLoop &) = delete;
    BareLoop &operator=(const BareLoop &) = delete;

private:
    void Loop()
    {
        sched_param param{};
        param.sched_priority = 10;
        sched_setscheduler(0, SCHED_FIFO, &param);
        const Nanoseconds start = MonotonicNow();
        for (std::int64_t k = 1; !stopping; ++k) {
            const Nanoseconds due = start + k * nsPerMs;
            const timespec at{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            const std::uint8_t byte = 0x55;
            (void)!write(fd, &byte, 1);
        }
    }

    int fd;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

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
                for (;;)
                    spin = spin + 1;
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

struct Step
{
    const char *name;
    std::function<void()> action;
};

struct Phase
{
    const char *name;
    std::vector<Step> steps; // none: no editing
};

// When each step of an action ran, to tell which one a wide gap fell in.
struct Span
{
    const char *name;
    Nanoseconds from;
    Nanoseconds to;
};

double Ms(Nanoseconds ns)
{
    return double(ns) / double(nsPerMs);
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 5;
    int load = 0;
    bool bareToo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--load" && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--bare")
            bareToo = true;
        else if (std::atoi(arg.c_str()) > 0)
            seconds = std::atoi(arg.c_str());
        else {
            std::fprintf(stderr, "usage: bench_PortGapsWhileEditing [SECONDS_PER_PHASE] [--load N] [--bare]\n");
            return 2;
        }
    }
    // The user's own files stay out of it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quenlow-gaps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A million rows of varied bytes, so the compressed undo copies are not trivially small.
    std::vector<std::uint8_t> rows(millionRows);
    std::uint32_t seed = 12345;
    for (auto &row : rows) {
        seed = seed * 1103515245u + 12345u;
        row = static_cast<std::uint8_t>(seed >> 24);
    }
    const std::string opened = (folder / "million.qpat").string();
    const std::string saved = (folder / "saved.qpat").string();
    const std::string text = WritePatternFile(rows, 1);
    std::ofstream(opened, std::ios::binary) << text;

    int appArgc = 1;
    char name[] = "bench_PortGapsWhileEditing";
    char *appArgv[] = {name, nullptr};
    TApplication app(appArgc, appArgv);
    ApplicationWindows windows;
    SetMessageBoxHook([](QWidget *, const std::string &text, const std::string &, UINT) {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return IDOK;
    });
    SetQuestionHook([](const QString &, const QString &, const QStringList &) { return 1; }); // Discard

    const std::string fifo = (folder / "port.fifo").string();
    StampingReader reader(fifo);
    frmMain->player.StartUp();
    if (!frmMain->OpenPatternFile(QString::fromStdString(opened)))
        return 1;
    qputenv("QUENLOW_LPT1", QByteArray::fromStdString(fifo));
    frmMain->cbLpt->setCurrentIndex(0);
    frmMain->btnOpenClick(nullptr);
    frmMain->edStepPeriod->setText("1");
    frmMain->btnStartClick(nullptr);
    QCoreApplication::processEvents();

    const std::vector<Phase> phases = {
        {"no editing", {}},
        {"save 1,000,000 rows", {{"save", [&] { frmMain->SavePatternFile(QString::fromStdString(saved)); }}}},
        {"the save's parts alone",
         {{"copy", [&] { frmMain->PatternBytes(); }},
          {"text", [&] { WritePatternFile(rows, 1); }},
          {"file", [&] { ReplaceFileContents(saved + ".alone", text); }}}},
        {"open 1,000,000 rows", {{"open", [&] { frmMain->OpenPatternFile(QString::fromStdString(opened)); }}}},
        {"Apply 1,000,000, undo it",
         {{"Apply",
           [&] {
               frmMain->edRowsCount->setText(QString::number(millionRows));
               frmMain->btnSetRowsCountClick(nullptr);
           }},
          {"undo", [&] { frmMain->document.history.Undo(); }}}},
        {"undo and redo an Open",
         {{"undo", [&] { frmMain->document.history.Undo(); }}, {"redo", [&] { frmMain->document.history.Redo(); }}}},
    };

    const auto figures = frmMain->player.Timing();
    std::printf("%u cores, %d CPU-bound processes beside; 1 ms period; %d s per phase\n",
                std::thread::hardware_concurrency(), load, seconds);
    std::printf("%-26s %-7s %7s %7s %10s %10s %9s %8s\n", "phase", "writer", "actions", "bytes", "worst gap",
                "p99.9 gap", "gaps >2ms", "timer's");
    std::printf("%-26s %-7s %7s %7s %10s %10s %9s %8s\n", "", "", "", "", "(ms)", "(ms)", "", "worst");
    BusyLoad busy(load);
    const auto run = [&](const Phase &phase, bool player) {
        std::optional<BareLoop> bare;
        // A fresh start for the timer's own worst lateness, too.
        if (player)
            frmMain->btnStartClick(nullptr);
        else
            bare.emplace(fifo);
        const auto own = player ? frmMain->player.Timing() : nullptr;
        QCoreApplication::processEvents();
        reader.Take();
        const Nanoseconds end = MonotonicNow() + seconds * 1'000'000'000LL;
        int actions = 0;
        std::vector<Span> spans;
        while (MonotonicNow() < end) {
            for (const Step &step : phase.steps) {
                const Nanoseconds from = MonotonicNow();
                step.action();
                spans.push_back({step.name, from, MonotonicNow()});
            }
            if (phase.steps.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            else
                ++actions;
            const Nanoseconds from = MonotonicNow();
            QCoreApplication::processEvents();
            spans.push_back({"events", from, MonotonicNow()});
        }
        const std::vector<Nanoseconds> stamps = reader.Take();
        bare.reset();
        std::vector<Nanoseconds> gaps;
        std::string wide; // where the gaps over 10 ms fell
        for (std::size_t k = 1; k < stamps.size(); ++k) {
            gaps.push_back(stamps[k] - stamps[k - 1]);
            if (gaps.back() <= 10 * nsPerMs)
                continue;
            wide += "    gap " + std::to_string(gaps.back() / 1000) + " us during:";
            for (const Span &span : spans)
                if (span.from < stamps[k] && span.to > stamps[k - 1])
                    wide += std::string(" ") + span.name;
            wide += "\n";
        }
        std::sort(gaps.begin(), gaps.end());
        const Nanoseconds worst = gaps.empty() ? 0 : gaps.back();
        const Nanoseconds p999 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 999 / 1000)];
        const auto over = std::count_if(gaps.begin(), gaps.end(), [](Nanoseconds gap) { return gap > 2 * nsPerMs; });
        std::printf("%-26s %-7s %7d %7zu %10.3f %10.3f %9ld %8.3f\n", player ? phase.name : "",
                    player ? "player" : "bare", actions, stamps.size(), Ms(worst), Ms(p999), static_cast<long>(over),
                    own ? Ms(own->worstLatenessNs.load()) : 0.0);
        std::fputs(wide.c_str(), stdout);
        std::fflush(stdout);
    };
    for (const Phase &phase : phases) {
        run(phase, true);
        if (bareToo) {
            frmMain->rig.Stop(Door::Program);
            frmMain->portChannel.Close();
            run(phase, false);
            frmMain->btnOpenClick(nullptr);
        }
    }
    std::printf("timer thread: %s\n",
                figures && figures->policy.load() == TimerPolicy::Fifo ? "SCHED_FIFO" : "not SCHED_FIFO");
    frmMain->rig.Stop(Door::Program);
    frmMain->portChannel.Close();
    frmMain->document.history.Clear();
    frmMain->document.history.SetClean();
    std::filesystem::remove_all(folder);
    return 0;
}
