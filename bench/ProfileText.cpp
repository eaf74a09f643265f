// How long the INI rules take on large and hostile files: one lookup, one edit
// and a whole settings load (eight typed reads through the file), each printed
// in milliseconds. The times should grow with the file's size, not its square.
#include "platform/profile/ProfileText.h"
#include "platform/profile/IniFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
double Millis(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Calls f once, so the figure is a single wall-clock sample that also covers building and
// destroying whatever f declares.
template <typename F>
double Time(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return Millis(std::chrono::steady_clock::now() - start);
}

// Puts [frmMain] after all the numbered sections, so a front-to-back search passes every one of
// them; a count of 2 gives [s0], [s1], [frmMain].
std::string Sections(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    return out + "[frmMain]\r\nAppWidth=400\r\n";
}

void Run(const char *name, const std::string &text)
{
    // A writable array, because mkstemp replaces the X's in place and the later steps open the
    // file by that name.
    char path[] = "/tmp/quenlow-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return;
    ::close(fd);
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // load reads it.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));

    const double find = Time([&] {
        const ProfileText profile(text);
        (void)profile.Find("frmMain", "AppWidth");
    });
    // No text passed in by main holds AppHeight, so this edit adds a key instead of replacing one.
    const double edit = Time([&] {
        ProfileText profile(text);
        profile.Set("frmMain", "AppHeight", "300");
    });
    const double load = Time([&] {
        const TIniFile ini(path);
        const char *keys[] = {"AppWidth", "AppHeight", "AppPositionX", "AppPositionY", "Maximized", "AlwaysOnTop"};
        for (const char *key : keys)
            (void)ini.ReadInteger("frmMain", key, 0);
        (void)ini.ReadBool("Logging", "LogToFile", false);
        (void)ini.ReadInteger("Logging", "MaxUiLogLines", 1000);
    });
    // Comes after the load because it writes to the same file.
    const double save = Time([&] {
        TIniFile ini(path);
        (void)ini.WriteInteger("frmMain", "AppWidth", 350);
    });
    std::printf("%-28s %10zu bytes  find %8.2f ms  edit %8.2f ms  load %8.2f ms  save %8.2f ms\n", name, text.size(),
                find, edit, load, save);
    ::unlink(path);
}
} // namespace

int main()
{
    // Ten times the sections on the next line: linear work takes about 10 times as long, quadratic
    // about 100.
    Run("10000 sections", Sections(10000));
    Run("100000 sections", Sections(100000));
    Run("1 MiB line", "[frmMain]\r\nJunk=" + std::string(1 << 20, 'j') + "\r\nAppWidth=400\r\n");
    Run("8 MiB line", "[frmMain]\r\nJunk=" + std::string(8 << 20, 'j') + "\r\nAppWidth=400\r\n");
    // With no section at all, the lookup has nothing to find and the reads have only their
    // defaults.
    Run("1 MiB of line ends", std::string(1 << 20, '\n'));
    Run("15 MiB of line ends", std::string(15 << 20, '\n'));
    return 0;
}
