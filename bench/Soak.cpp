// A long run as a rig would see it: a 256-byte pattern played at 1 ms into a
// FIFO for ten minutes (or the seconds given as the first argument), while the
// GUI thread toggles boxes and re-applies the row count every few seconds.
//
// Prints the bytes the player wrote (the write calls of the timer's thread, from
// /proc) and the bytes that arrived, the lateness of each byte on the player's
// deadline grid, and resident memory and open descriptors at start and end.
// Asserts nothing.
#include "app/Application.h"
#include "app/FormMain.h"
#include "app/Gridutils.h"
#include "port/Player.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The open descriptors, by what they point at (the listing's own descriptor left out).
std::multiset<std::string> OpenDescriptors()
{
    std::multiset<std::string> targets;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target != "/proc/" + std::to_string(getpid()) + "/fd")
            targets.insert(target.string());
    }
    return targets;
}

std::set<std::string> Threads()
{
    std::set<std::string> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

long long WriteCalls(const std::string &tid)
{
    std::ifstream io("/proc/self/task/" + tid + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscw:")
            return value;
    return -1;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const auto k = static_cast<std::size_t>(p / 100.0 * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);

    const std::string dir = std::filesystem::temp_directory_path() / ("quenlow-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/lpt1";
    mkfifo(fifo.c_str(), 0600);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    setenv("QUENLOW_LPT1", fifo.c_str(), 1);

    std::atomic<bool> reading{true};
    std::vector<std::int64_t> arrivals;
    // Filled in place, so the measurement's own memory is resident before the run.
    arrivals.assign(static_cast<std::size_t>(seconds) * 1100 + 1000, 0);
    std::atomic<std::size_t> arrived{0};
    std::thread drain([&] {
        unsigned char buffer[4096];
        while (reading) {
            pollfd pfd{reader, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0)
                continue;
            const ssize_t n = read(reader, buffer, sizeof buffer);
            const std::int64_t stamp = Now();
            for (ssize_t i = 0; i < n && arrived < arrivals.size(); ++i)
                arrivals[arrived++] = stamp;
        }
    });

    std::int64_t startRun = 0;
    long rssStart = 0, rssEnd = 0;
    std::multiset<std::string> fdsStart, fdsEnd;
    long long written = -1;
    int toggles = 0, applies = 0;
    {
        ApplicationWindows windows;
        frmMain->show();
        if (!QTest::qWaitForWindowExposed(frmMain))
            std::fprintf(stderr, "the window did not show\n");
        frmMain->tmrStartup->stop();
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        frmMain->edRowsCount->setText("256");
        QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
        frmMain->edStepPeriod->setText("1");
        QTest::qWait(200);

        rssStart = StatusKb("VmRSS:");
        fdsStart = OpenDescriptors();
        const auto before = Threads();
        // Called directly, so the timer starts within microseconds of the stamp.
        startRun = Now();
        frmMain->btnStartClick(frmMain->btnStart);
        std::string timerThread;
        for (const auto &tid : Threads())
            if (!before.count(tid))
                timerThread = tid;

        QElapsedTimer clock;
        clock.start();
        auto *random = QRandomGenerator::global();
        while (clock.elapsed() < seconds * 1000LL) {
            QTest::qWait(2000);
            // Toggle a handful of boxes, as a person editing the pattern would.
            for (int i = 0; i < 8; ++i) {
                const int col = 1 + random->bounded(8);
                const int row = frmMain->Grid->FixedRows() + random->bounded(40);
                SetCellChecked(frmMain->Grid, col, row, !IsCellChecked(frmMain->Grid, col, row));
                ++toggles;
            }
            if (clock.elapsed() / 5000 != (clock.elapsed() - 2000) / 5000) {
                QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
                ++applies;
            }
        }
        // Close first: the steps go on but write nothing, so the count is final.
        rssEnd = StatusKb("VmRSS:");
        fdsEnd = OpenDescriptors();
        QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
        QTest::qWait(100);
        written = WriteCalls(timerThread);
        QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    }
    reading = false;
    drain.join();
    arrivals.resize(arrived);
    close(reader);
    std::filesystem::remove_all(dir);

    // Lateness against start + k x period, modulo the period (a byte more than
    // a period late aliases).
    constexpr std::int64_t period = 1'000'000;
    std::vector<double> lateUs;
    lateUs.reserve(arrivals.size());
    for (const std::int64_t t : arrivals)
        lateUs.push_back(static_cast<double>((t - startRun) % period) / 1000.0);
    std::printf("soak: %d s at 1 ms, 256-byte pattern, %d box toggles, %d re-applies of the row count\n", seconds,
                toggles, applies);
    std::printf("bytes written %lld, received %zu (%s)\n", written, arrivals.size(),
                written == static_cast<long long>(arrivals.size()) ? "equal" : "DIFFERENT");
    std::printf("lateness on the 1 ms deadline grid (modulo the period): median %.1f us, p99 %.1f us, p99.9 %.1f us, "
                "max %.1f us\n",
                Percentile(lateUs, 50), Percentile(lateUs, 99), Percentile(lateUs, 99.9),
                lateUs.empty() ? 0.0 : *std::max_element(lateUs.begin(), lateUs.end()));
    std::printf("steps per second %.1f of 1000\n", arrivals.size() / static_cast<double>(seconds));
    std::printf("resident memory: start %ld kB, end %ld kB\n", rssStart, rssEnd);
    std::printf("open descriptors: start %zu, end %zu (%s)\n", fdsStart.size(), fdsEnd.size(),
                fdsStart == fdsEnd ? "the same" : "DIFFERENT");
    std::vector<std::string> onlyStart, onlyEnd;
    std::set_difference(fdsStart.begin(), fdsStart.end(), fdsEnd.begin(), fdsEnd.end(), std::back_inserter(onlyStart));
    std::set_difference(fdsEnd.begin(), fdsEnd.end(), fdsStart.begin(), fdsStart.end(), std::back_inserter(onlyEnd));
    for (const auto &fd : onlyStart)
        std::printf("  only at start: %s\n", fd.c_str());
    for (const auto &fd : onlyEnd)
        std::printf("  only at end: %s\n", fd.c_str());
    return 0;
}
