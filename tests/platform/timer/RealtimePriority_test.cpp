// Real-time priority when the kernel refuses it: the RLIMIT_RTTIME chosen for
// RealtimeKit, and a bus that never answers holding up neither the steps nor
// a synchronous kill.
#include "platform/timer/MmTimer.h"
#include "platform/timer/RealtimePriority.h"
#include "support/ScratchFolder.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr rlim_t unlimited = RLIM_INFINITY;

TEST(RealtimePriority, TimeLimitStaysWithinTheDaemonsAndNeverRaisesOne)
{
    struct Case
    {
        const char *what;
        std::int64_t announcedMax;
        RealtimeTimeLimit current;
        std::optional<RealtimeTimeLimit> expected;
    };
    const Case cases[] = {
        {"the daemon's usual limit", 200'000, {unlimited, unlimited}, RealtimeTimeLimit{100'000, 200'000}},
        {"a stricter daemon", 50'000, {unlimited, unlimited}, RealtimeTimeLimit{25'000, 50'000}},
        {"a generous daemon: ours", 10'000'000, {unlimited, unlimited}, RealtimeTimeLimit{100'000, 200'000}},
        {"a lower hard limit in force is kept", 200'000, {unlimited, 80'000}, RealtimeTimeLimit{40'000, 80'000}},
        {"a lower soft limit in force is kept", 200'000, {10'000, unlimited}, RealtimeTimeLimit{10'000, 200'000}},
        // After a SIGXCPU the kernel moves the soft limit a second on, past the hard one.
        {"a soft limit moved past the hard one", 200'000, {1'100'000, 200'000}, RealtimeTimeLimit{100'000, 200'000}},
        {"our own earlier limit again", 200'000, {100'000, 200'000}, RealtimeTimeLimit{100'000, 200'000}},
        {"no limit announced", 0, {unlimited, unlimited}, std::nullopt},
        {"a negative limit announced", -1, {unlimited, unlimited}, std::nullopt},
        {"no room below the daemon's", 1, {unlimited, unlimited}, std::nullopt},
        {"no room below the one in force", 200'000, {0, 1}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = ChooseRealtimeTimeLimit(c.announcedMax, c.current);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value());
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->soft, c.expected->soft);
        EXPECT_EQ(chosen->hard, c.expected->hard);
        EXPECT_LT(chosen->soft, chosen->hard); // a warning before the kill
    }
}

// Without CAP_SYS_NICE and with no real-time budget the kernel refuses
// SCHED_FIFO even to root, so timers started from this thread take the
// RealtimeKit path. Capabilities belong to the thread (and the threads it
// starts); restored when the test ends.
class WithoutRealtimeRights
{
public:
    WithoutRealtimeRights()
    {
        getrlimit(RLIMIT_RTPRIO, &savedBudget);
        const rlimit none{0, savedBudget.rlim_max};
        setrlimit(RLIMIT_RTPRIO, &none);
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~(1U << CAP_SYS_NICE);
        syscall(SYS_capset, &header, lowered);
    }
    ~WithoutRealtimeRights()
    {
        syscall(SYS_capset, &header, saved);
        setrlimit(RLIMIT_RTPRIO, &savedBudget);
    }
    WithoutRealtimeRights(const WithoutRealtimeRights &) = delete;
    WithoutRealtimeRights &operator=(const WithoutRealtimeRights &) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    rlimit savedBudget{};
};

// A system bus socket that takes a connection and never answers it; it knows
// whether that connection is still open, that is whether the client still waits.
class SilentBus
{
public:
    explicit SilentBus(const std::string &path)
    {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound = bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                listen(listener, 8) == 0;
        stop = eventfd(0, EFD_CLOEXEC);
        server = std::jthread([this] { Serve(); });
    }
    ~SilentBus()
    {
        const std::uint64_t one = 1;
        (void)!write(stop, &one, sizeof one);
        server.join();
        close(stop);
        close(listener);
    }
    SilentBus(const SilentBus &) = delete;
    SilentBus &operator=(const SilentBus &) = delete;

    bool Bound() const { return bound; }
    std::atomic<bool> waiting{false}; // a client is connected and unanswered
    std::atomic<bool> hungUp{false};  // that client has given up

private:
    // Waits for `fd` to be readable; false when told to stop.
    bool WaitFor(int fd)
    {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        while (poll(watched, 2, -1) < 0) {
        }
        return watched[1].revents == 0;
    }

    void Serve()
    {
        if (!WaitFor(listener))
            return;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        waiting = true;
        char buffer[256];
        while (WaitFor(client) && read(client, buffer, sizeof buffer) > 0) {
        }
        waiting = false;
        hungUp = true;
        close(client);
    }

    int listener = -1;
    int stop = -1;
    bool bound = false;
    std::jthread server;
};

struct Steps
{
    SilentBus *bus = nullptr;
    std::atomic<int> count{0};
    std::atomic<int> whileBusWaits{0};
};

void CountStep(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto &steps = *reinterpret_cast<Steps *>(user);
    ++steps.count;
    if (steps.bus->waiting)
        ++steps.whileBusWaits;
}

TEST(RealtimePriority, ABusThatNeverAnswersHoldsUpNeitherStepsNorKill)
{
    ScratchFolder folder;
    SilentBus bus(folder.Path("system_bus_socket"));
    ASSERT_TRUE(bus.Bound());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.Path("system_bus_socket")).c_str(), 1);
    WithoutRealtimeRights refused;

    Steps steps;
    steps.bus = &bus;
    const UINT id = mmtimer::timeSetEvent(1, 0, CountStep, DWORD_PTR(&steps), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0U);
    // The request goes out (the thread was refused real-time) and, while it
    // waits for an answer, the steps run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.whileBusWaits >= 5 || bus.hungUp; }, 20000));
    EXPECT_GE(steps.whileBusWaits, 5) << "the steps waited for the bus";
    EXPECT_EQ(mmtimer::timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(bus.hungUp) << "the kill waited for the bus to give up";
    // Taken after the synchronous kill has returned: any later step is one too many.
    const int atKill = steps.count;

    // The request gives up in the end, and no step has run since the kill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.hungUp.load(); }, 20000));
    EXPECT_EQ(steps.count, atKill) << "a step after the synchronous kill";
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
