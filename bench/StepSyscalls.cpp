// What one step of the player costs the system: the system calls made per
// step while a pattern plays at 1 ms into a FIFO that is read at once. The
// player runs without a window in a child process under `strace -f -c`; the
// calls made at least once every four steps are printed per step, the
// timer's own sleep among them. Needs strace. Prints figures; asserts nothing.
//
//   bench_StepSyscalls [STEPS]
#include "platform/timer/MmTimer.h"
#include "support/PlayerRig.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child: plays `steps` steps at 1 ms into LPT1 and prints how many it played.
int Play(long steps)
{
    Subsystems s;
    std::vector<std::uint8_t> pattern(256);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i);
    s.store.Replace(pattern);
    if (s.channel.Open("LPT1").stage != PortChannel::OpenStage::Opened || !s.player.Start(1)) {
        std::fprintf(stderr, "the player did not start\n");
        return 1;
    }
    const auto figures = s.player.Timing();
    while (figures->steps.load() < static_cast<std::uint64_t>(steps))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.player.Stop();
    std::printf("%llu\n", static_cast<unsigned long long>(figures->steps.load()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0)
        return Play(std::atol(argv[2]));
    const long steps = argc > 1 ? std::atol(argv[1]) : 5000;

    char folder[] = "/tmp/quenlow-syscalls-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string fifo = std::string(folder) + "/lpt1";
    const std::string counts = std::string(folder) + "/counts";
    const std::string played = std::string(folder) + "/played";
    mkfifo(fifo.c_str(), 0600);
    setenv("QUENLOW_LPT1", fifo.c_str(), 1);
    // The far side takes every byte at once, so no write waits.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buffer[4096];
        while (!done) {
            if (read(reader, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    const std::string command = "strace -f -qq -c -U name,calls -o " + counts + " " + argv[0] + " --play " +
                                std::to_string(steps) + " >" + played;
    const int status = std::system(command.c_str());
    done = true;
    drain.join();
    close(reader);
    if (status != 0) {
        std::fprintf(stderr, "the player under strace failed (is strace installed?)\n");
        return 1;
    }
    long playedSteps = 0;
    std::ifstream(played) >> playedSteps;
    if (playedSteps <= 0)
        return 1;
    std::printf("system calls per step, %ld steps at 1 ms into a FIFO read at once:\n", playedSteps);
    std::ifstream table(counts);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string name;
        long calls = 0;
        if (!(fields >> name >> calls) || name == "total" || calls * 4 < playedSteps)
            continue;
        std::printf("  %-18s %.2f\n", name.c_str(), static_cast<double>(calls) / static_cast<double>(playedSteps));
    }
    std::remove(counts.c_str());
    std::remove(played.c_str());
    std::remove(fifo.c_str());
    rmdir(folder);
    return 0;
}
