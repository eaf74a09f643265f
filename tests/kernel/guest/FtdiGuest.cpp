// Runs inside the test machine beside an impersonated FTDI chip: drives the
// FTDI bit-bang port (src/port/ftdi) and marks what it did on stdout, one
// line per fact, each starting "@Q ", so the host can compare them with what
// the chip received.
//
//   quenlow-ftdi-guest list
//       @Q ftdi <type> <serial> <interface> crystal=<yes|no>
//           one line per interface; type 232H, 2232H, 4232H, 232R or BM (and
//           2232D or 230X for those chips); serial "-" when the chip has none
//           or it could not be read; interface A to D
//       @Q list error <text>            the bus could not be read (exit 1)
//
//   quenlow-ftdi-guest play <period_ns> <rows_file> <seconds> [starve_after_s]
//       opens the first crystal-timed interface at <period_ns> with 0x00 on
//       the pins, plays the bytes of <rows_file> (one byte per row, wrapped)
//       for <seconds>, then stops with the safe byte 0x00 and closes; with
//       <starve_after_s> the writer submits nothing from then for one second
//       (an underrun on purpose) and then goes on
//       @Q set <period_ns_requested> <period_ns_actual> <value> <index>
//           actual with three decimals, value and index as 0x%04x: the words
//           of the SET_BAUDRATE request sent
//       @Q underruns <n>
//       @Q handed <bytes>               bytes of the stream the chip
//                                       acknowledged (not the two 0x00)
//       @Q play ok
//       @Q play error <text>            instead of ok, once: the stream's
//                                       failure (an unplug: libusb's text),
//                                       or why it could not start or stop;
//                                       when opening fails it is the only line
//
//   quenlow-ftdi-guest stream <period_ns> <rows_file> <seconds>
//       as play, but for a benchmark: the pins get no first byte at the open
//       and the stream ends with Halt, no safe byte, so every time the chip
//       went dry within the stretch is the stream's own; and the process's CPU
//       time while it streamed is marked
//       @Q set ...                      as for play
//       @Q cpu <user_s> <system_s> <streamed_s>
//           getrusage(RUSAGE_SELF) over the streaming (all threads), and the
//           seconds from Start to the end of the stream on the steady clock
//       @Q underruns <n>
//       @Q handed <bytes>
//       @Q stream ok | @Q stream error <text>
//
//   quenlow-ftdi-guest refuse
//       tries to open the first FTDI interface, crystal-timed, at 10 us with
//       0x00 on the pins
//       @Q refused <text>               the chip is not crystal-timed
//       @Q opened                       it opened (and was closed again)
//       @Q refuse error <text>          no interface, or it failed to open
//
//   quenlow-ftdi-guest byte <hex>
//       opens the first crystal-timed interface, writes the one byte, closes
//       @Q byte ok | @Q byte error <text>
//
// Exit status 0 when the last line says ok, opened or refused, 1 after an
// error line, 2 for a command line it does not take (nothing printed on
// stdout).
#include "port/ftdi/FtdiBitBang.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One write per line, so a line is never torn by other console output.
void Mark(const std::string &text)
{
    const std::string line = "@Q " + text + "\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
}

int Usage()
{
    std::fputs("usage: quenlow-ftdi-guest list\n"
               "       quenlow-ftdi-guest play PERIOD_NS ROWS_FILE SECONDS [STARVE_AFTER_S]\n"
               "       quenlow-ftdi-guest stream PERIOD_NS ROWS_FILE SECONDS\n"
               "       quenlow-ftdi-guest refuse\n"
               "       quenlow-ftdi-guest byte HEX\n",
               stderr);
    return 2;
}

bool ReadNumber(const char *text, double &value)
{
    char *end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= 0;
}

// The first interface a crystal times, or why there is none.
bool FirstCrystalTimed(FtdiInterface &found, std::string &why)
{
    const FtdiListing listing = ListFtdiInterfaces();
    if (!listing.error.empty()) {
        why = listing.error;
        return false;
    }
    for (const FtdiInterface &entry : listing.interfaces) {
        if (entry.crystalTimed) {
            found = entry;
            return true;
        }
    }
    why = "no crystal-timed FTDI interface (FT232H, FT2232H, FT4232H) was found";
    return false;
}

int List()
{
    const FtdiListing listing = ListFtdiInterfaces();
    if (!listing.error.empty()) {
        Mark("list error " + listing.error);
        return 1;
    }
    for (const FtdiInterface &entry : listing.interfaces)
        Mark(std::string("ftdi ") + FtdiChipName(entry.chip) + " " + (entry.serial.empty() ? "-" : entry.serial) + " " +
             entry.letter + " crystal=" + (entry.crystalTimed ? "yes" : "no"));
    return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens the first crystal-timed interface at `periodNs` and marks the step
// set; false once "<what> error ..." is marked instead.
bool OpenAndMarkStep(FtdiBitBang &port, std::int64_t periodNs, std::optional<std::uint8_t> firstByte,
                     const std::string &what)
{
    FtdiInterface where;
    std::string why;
    if (!FirstCrystalTimed(where, why)) {
        Mark(what + " error " + why);
        return false;
    }
    const auto opened = port.Open(where, periodNs, firstByte);
    if (!opened.ok) {
        Mark(what + " error " + opened.text);
        return false;
    }
    const FtdiStepTiming &timing = port.Timing();
    char set[128];
    std::snprintf(set, sizeof set, "set %" PRId64 " %.3f 0x%04x 0x%04x", periodNs, timing.stepNs, timing.words.value,
                  timing.words.index);
    Mark(set);
    return true;
}

// What a play or a stream ends with: its counts, then "<what> ok" or its
// error; the exit status to match.
int MarkEnd(const FtdiBitBang &port, const std::string &what, const std::string &failure)
{
    Mark("underruns " + std::to_string(port.Underruns()));
    Mark("handed " + std::to_string(port.HandedBytes()));
    if (!failure.empty()) {
        Mark(what + " error " + failure);
        return 1;
    }
    Mark(what + " ok");
    return 0;
}

int Play(std::int64_t periodNs, const std::vector<std::uint8_t> &rows, double seconds, double starveAfter)
{
    FtdiBitBang port;
    if (!OpenAndMarkStep(port, periodNs, std::uint8_t{0}, "play"))
        return 1;

    std::string failure;
    const auto started = port.Start([&rows](std::uint64_t step, std::int64_t) { return rows[step % rows.size()]; });
    if (!started.ok)
        failure = started.text;
    const auto start = std::chrono::steady_clock::now();
    bool starved = false;
    bool fedAgain = false;
    while (failure.empty() && !port.StreamFailed() && SecondsSince(start) < seconds) {
        const double at = SecondsSince(start);
        if (starveAfter >= 0 && !starved && at >= starveAfter) {
            port.HoldFeeding(true);
            starved = true;
        }
        if (starved && !fedAgain && at >= starveAfter + 1) {
            port.HoldFeeding(false);
            fedAgain = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (failure.empty() && port.StreamFailed())
        failure = port.StreamError();
    const auto stopped = port.Stop(0x00);
    if (failure.empty() && !stopped.ok)
        failure = stopped.text;
    port.Close();
    return MarkEnd(port, "play", failure);
}

double CpuSeconds(const timeval &time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

int Stream(std::int64_t periodNs, const std::vector<std::uint8_t> &rows, double seconds)
{
    FtdiBitBang port;
    if (!OpenAndMarkStep(port, periodNs, std::nullopt, "stream"))
        return 1;

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const auto started = port.Start([&rows](std::uint64_t step, std::int64_t) { return rows[step % rows.size()]; });
    std::string failure = started.ok ? std::string() : started.text;
    while (failure.empty() && !port.StreamFailed() && SecondsSince(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double streamed = SecondsSince(start);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (failure.empty() && port.StreamFailed())
        failure = port.StreamError();
    const auto halted = port.Halt();
    if (failure.empty() && !halted.ok)
        failure = halted.text;
    port.Close();

    char cpu[128];
    std::snprintf(cpu, sizeof cpu, "cpu %.6f %.6f %.6f", CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime),
                  CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime), streamed);
    Mark(cpu);
    return MarkEnd(port, "stream", failure);
}

int Refuse()
{
    const FtdiListing listing = ListFtdiInterfaces();
    if (!listing.error.empty() || listing.interfaces.empty()) {
        Mark("refuse error " + (listing.error.empty() ? std::string("no FTDI interface was found") : listing.error));
        return 1;
    }
    const FtdiInterface &first = listing.interfaces.front();
    FtdiBitBang port;
    const auto opened = port.Open(first, 10'000, std::uint8_t{0});
    if (!first.crystalTimed) {
        Mark("refused " + opened.text);
        return 0;
    }
    if (!opened.ok) {
        Mark("refuse error " + opened.text);
        return 1;
    }
    port.Close();
    Mark("opened");
    return 0;
}

int Byte(std::uint8_t value)
{
    FtdiInterface where;
    std::string why;
    if (!FirstCrystalTimed(where, why)) {
        Mark("byte error " + why);
        return 1;
    }
    FtdiBitBang port;
    auto outcome = port.Open(where, 1'000'000, std::nullopt);
    if (outcome.ok)
        outcome = port.WriteByte(value);
    port.Close();
    if (!outcome.ok) {
        Mark("byte error " + outcome.text);
        return 1;
    }
    Mark("byte ok");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "list")
        return List();
    if (args.size() == 1 && args[0] == "refuse")
        return Refuse();
    if (args.size() == 2 && args[0] == "byte") {
        char *end = nullptr;
        const unsigned long value = std::strtoul(args[1].c_str(), &end, 16);
        if (args[1].empty() || *end != '\0' || value > 0xff)
            return Usage();
        return Byte(static_cast<std::uint8_t>(value));
    }
    const bool play = (args.size() == 4 || args.size() == 5) && args[0] == "play";
    const bool stream = args.size() == 4 && args[0] == "stream";
    if (play || stream) {
        double period = 0;
        double seconds = 0;
        double starveAfter = -1;
        if (!ReadNumber(args[1].c_str(), period) || period < 1 || !ReadNumber(args[3].c_str(), seconds) ||
            (args.size() == 5 && !ReadNumber(args[4].c_str(), starveAfter)))
            return Usage();
        std::ifstream file(args[2], std::ios::binary);
        const std::vector<std::uint8_t> rows{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.is_open() || rows.empty()) {
            std::fprintf(stderr, "quenlow-ftdi-guest: %s: no rows to play\n", args[2].c_str());
            return 2;
        }
        if (stream)
            return Stream(static_cast<std::int64_t>(period), rows, seconds);
        return Play(static_cast<std::int64_t>(period), rows, seconds, starveAfter);
    }
    return Usage();
}
