// The port list: "LPT1" to "LPT4", then the serial devices, read again each
// time the list drops down (a fixed list stands in for the system's); the
// quenlow-monitor virtual boxes through the real listing, with the real
// monitor: offered and opened only while their monitor runs and their link
// leads to its terminal, in folders that are the user's own, under names kept
// as bytes; and the labels and order a person reads.
#include "log/Log.h"
#include "platform/files/ModulePath.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/PtySink.h"
#include "support/ScratchFolder.h"
#include "ui/port/PortListBox.h"
#include "ui/port/SerialDevices.h"
#include "ui/port/VirtualBoxes.h"
#include "ui/window/StatusLine.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using PortList = MainWindowFixture;

QStringList Labels()
{
    QStringList labels;
    for (int i = 0; i < frmMain->cbLpt->count(); ++i)
        labels << frmMain->cbLpt->itemText(i);
    return labels;
}

// Drops the list down with a click, as a person does, and closes it again.
void DropDown()
{
    PortListBox *list = frmMain->cbLpt;
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->view()->isVisible(); }, 5000));
    list->hidePopup();
}

TEST_F(PortList, LptFirstThenTheDevicesReadAgainAtEachDropDown)
{
    std::vector<SerialDevice> present = {{"/dev/ttyUSB0", "ttyUSB0 (Trigger Box, serial 7)"}};
    frmMain->cbLpt->listDevices = [&present] { return present; };
    ShowMain();
    frmMain->tmrStartup->stop();
    EXPECT_EQ(Labels(), QStringList({"LPT1", "LPT2", "LPT3", "LPT4"})) << "the seed's list until it drops down";
    DropDown();
    EXPECT_EQ(Labels(), QStringList({"LPT1", "LPT2", "LPT3", "LPT4", "ttyUSB0 (Trigger Box, serial 7)"}));
    EXPECT_EQ(frmMain->cbLpt->CurrentName(), "LPT1");

    // A box plugged in after the start shows at the next drop-down; the choice stays.
    frmMain->cbLpt->setCurrentIndex(4);
    present.insert(present.begin(), {"/dev/ttyACM0", "ttyACM0 (Arduino Uno)"});
    DropDown();
    EXPECT_EQ(Labels(), QStringList({"LPT1", "LPT2", "LPT3", "LPT4", "ttyACM0 (Arduino Uno)",
                                     "ttyUSB0 (Trigger Box, serial 7)"}));
    EXPECT_EQ(frmMain->cbLpt->CurrentName(), "/dev/ttyUSB0");
    EXPECT_EQ(frmMain->cbLpt->currentText(), "ttyUSB0 (Trigger Box, serial 7)");

    // Unplugged, the chosen box stays the choice, so that opening it says what is wrong.
    present.clear();
    DropDown();
    EXPECT_EQ(Labels(), QStringList({"LPT1", "LPT2", "LPT3", "LPT4", "ttyUSB0 (Trigger Box, serial 7)"}));
    EXPECT_EQ(frmMain->cbLpt->CurrentName(), "/dev/ttyUSB0");
    // Once another port is chosen, the gone box leaves the list.
    frmMain->cbLpt->setCurrentIndex(1);
    DropDown();
    EXPECT_EQ(Labels(), QStringList({"LPT1", "LPT2", "LPT3", "LPT4"}));
    EXPECT_EQ(frmMain->cbLpt->CurrentName(), "LPT2");
}

TEST_F(PortList, OpeningAnEntryOpensItsNameAndSaysSo)
{
    FifoSink sink;
    frmMain->cbLpt->listDevices = [&sink] { return std::vector<SerialDevice>{{sink.Path(), "box (Test Box)"}}; };
    ShowMain();
    frmMain->tmrStartup->stop();
    DropDown();
    frmMain->cbLpt->setCurrentIndex(4);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(StatusLineText(frmMain->StatusBar), QString::fromStdString(sink.Path() + " opened"));
}

// quenlow-monitor --box NAME (the build's own, named by $QUENLOW_MONITOR), run
// as a person runs it, in the runtime folder set now.
class Monitor
{
public:
    // Starts it and waits until its link is there and leads elsewhere than
    // `stale`, or it has ended.
    explicit Monitor(const std::string &name, const std::string &stale = "") : link(VirtualBoxFolder() + "/" + name)
    {
        const char *program = std::getenv("QUENLOW_MONITOR");
        if (program == nullptr)
            throw std::runtime_error("$QUENLOW_MONITOR names no monitor");
        std::vector<std::string> words = {program, "--box", name, "--quiet"};
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // Its summary is of no use here; what it says of a failure is.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error(std::string("cannot run the monitor: ") + std::strerror(failed));
        for (int i = 0; i < 500 && Running(); ++i) {
            const std::string target = Target();
            if (!target.empty() && target != stale)
                return;
            ::usleep(10'000);
        }
    }
    ~Monitor()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    bool Running()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }
    // As `kill -9` ends it: nothing of its own is cleaned up.
    void Kill()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // What its link leads to ("" when there is no link).
    std::string Target() const
    {
        std::error_code error;
        return std::filesystem::read_symlink(link, error).string();
    }

    const std::string link;

private:
    pid_t pid = -1;
};

// The number part of a terminal's path (/dev/pts/N).
long TerminalNumber(const std::string &path)
{
    return std::strtol(path.c_str() + path.rfind('/') + 1, nullptr, 10);
}

// Another program's terminal, left as a new terminal is (cooked), under
// `path` once the kernel gives that number out again: terminals are opened,
// the free lower numbers held meanwhile, until it comes. Null when it does not
// come within a few seconds (the machine's other programs took it).
std::unique_ptr<PtySink> TerminalNumbered(const std::string &path)
{
    std::vector<std::unique_ptr<PtySink>> lower;
    for (int i = 0; i < 300; ++i) {
        auto terminal = std::make_unique<PtySink>();
        if (terminal->Path() == path) {
            terminal->LeaveCooked();
            return terminal;
        }
        if (TerminalNumber(terminal->Path()) < TerminalNumber(path))
            lower.push_back(std::move(terminal));
        else
            ::usleep(10'000); // a dead terminal's number is given back a moment after its end
    }
    return nullptr;
}

// The monitor's links, through the system's listing as the program runs it.
class VirtualBoxList : public PortList
{
protected:
    void SetUp() override
    {
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            oldRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        PortList::SetUp();
    }
    void TearDown() override
    {
        PortList::TearDown();
        if (oldRuntime)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // The program starts again with `port` remembered, as the last run left it.
    void StartRemembering(const std::string &port)
    {
        windows.reset();
        recorder.boxes.clear();
        WriteFileBytes(ModuleFileNameWithExtension(".ini"), "[frmMain]\r\nPort=" + port + "\r\n");
        windows = std::make_unique<ApplicationWindows>();
        ShowMain();
    }

    // Does the list offer the box `name` after a drop-down? Asked with LPT1
    // chosen: the current choice would keep its entry, label and all.
    static bool Offered(const std::string &name)
    {
        frmMain->cbLpt->setCurrentIndex(0);
        DropDown();
        return Labels().contains(QString::fromStdString(name + " (quenlow-monitor virtual box)"));
    }

    // The open of the port `name`, chosen in the list, is refused as that of a
    // missing port, and nothing is open.
    void ExpectRefused(const std::string &name)
    {
        ASSERT_EQ(recorder.boxes.size(), 1u) << "no box for " << name;
        EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port");
        EXPECT_EQ(recorder.boxes[0].text, name + ": " + std::strerror(ENOENT));
        EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
        recorder.boxes.clear();
    }

    ScratchFolder runtime;
    std::optional<std::string> oldRuntime;
};

// The terminal another program uses is left as it was: not raw, and nothing
// written to it.
void ExpectUntouched(PtySink &terminal)
{
    const termios settings = terminal.Settings();
    EXPECT_NE(settings.c_lflag & ICANON, 0u) << terminal.Path() << " was made raw";
    EXPECT_NE(settings.c_oflag & OPOST, 0u) << terminal.Path() << " was made raw";
    EXPECT_TRUE(terminal.Drain().empty()) << "bytes reached " << terminal.Path();
}

TEST_F(VirtualBoxList, EachLiveLinkIsAnEntryNamedByItsPath)
{
    Monitor monitor("virtual-box");
    ASSERT_TRUE(monitor.Running());
    const std::filesystem::path folder = runtime.Path("quenlow/boxes");
    EXPECT_EQ(VirtualBoxFolder(), folder.string());
    // A monitor that did not end cleanly leaves a link to nothing.
    std::filesystem::create_symlink("/dev/pts/no-such-terminal", folder / "stale-box");

    ShowMain();
    frmMain->tmrStartup->stop();
    DropDown();
    const int index = frmMain->cbLpt->FindName(monitor.link);
    ASSERT_GE(index, 4);
    EXPECT_EQ(frmMain->cbLpt->itemText(index), "virtual-box (quenlow-monitor virtual box)");
    EXPECT_LT(frmMain->cbLpt->FindName((folder / "stale-box").string()), 0);

    frmMain->cbLpt->setCurrentIndex(index);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(StatusLineText(frmMain->StatusBar), QString::fromStdString(monitor.link + " opened"));
}

// A box opened and remembered whose link no longer leads to a running
// monitor's terminal, but to another program's: its monitor was killed and
// the kernel gave its terminal's number to that program, or the link of a
// running monitor was moved. The list does not offer it, and neither the open
// at start nor a click opens it, so that terminal is never made raw or held.
TEST_F(VirtualBoxList, ALinkToAnotherProgramsTerminalIsNeitherOfferedNorOpened)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "its monitor killed, its terminal given out again" : "its running monitor's link moved");
        const std::string name = killed ? "killed-box" : "moved-box";
        Monitor monitor(name);
        ASSERT_TRUE(monitor.Running());
        const std::string terminal = monitor.Target();
        std::unique_ptr<PtySink> other;
        if (killed) {
            monitor.Kill();
            other = TerminalNumbered(terminal);
        }
        if (!other) {
            // The number did not come back (or the monitor runs on): the link
            // is pointed at another terminal of the test's own instead.
            other = std::make_unique<PtySink>();
            other->LeaveCooked();
            std::filesystem::remove(monitor.link);
            std::filesystem::create_symlink(other->Path(), monitor.link);
        }

        StartRemembering(monitor.link);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.boxes.empty(); }, 5000)) << "the box was opened at start";
        QCoreApplication::sendPostedEvents();
        ExpectRefused(monitor.link);
        ExpectUntouched(*other);

        EXPECT_FALSE(Offered(name));
        frmMain->cbLpt->Choose(monitor.link);
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        ExpectRefused(monitor.link);
        ExpectUntouched(*other);
    }
}

// A box folder that is not safely the user's own (another user's, open to
// others, or a link to a folder elsewhere) could hold anyone's links: none of
// its boxes is offered or opened, even while its monitor runs.
TEST_F(VirtualBoxList, NoBoxOfAFolderThatIsNotTheUsersOwnAlone)
{
    ScratchFolder elsewhere;
    const std::string quenlow = runtime.Path("quenlow");
    const std::string boxes = runtime.Path("quenlow/boxes");
    const struct
    {
        const char *what;
        std::function<void()> make, undo;
        bool rootOnly;
    } cases[] = {
        {"the boxes' folder open to others", [&] { ::chmod(boxes.c_str(), 0755); },
         [&] { ::chmod(boxes.c_str(), 0700); }, false},
        {"the quenlow folder open to its group", [&] { ::chmod(quenlow.c_str(), 0750); },
         [&] { ::chmod(quenlow.c_str(), 0700); }, false},
        // The running box's folder, reached from another runtime folder through a link.
        {"the boxes' folder a link",
         [&] {
             std::filesystem::create_directories(elsewhere.Path("quenlow"));
             ::chmod(elsewhere.Path("quenlow").c_str(), 0700);
             std::filesystem::create_directory_symlink(boxes, elsewhere.Path("quenlow/boxes"));
             ::setenv("XDG_RUNTIME_DIR", elsewhere.Path().c_str(), 1);
         },
         [&] { ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1); }, false},
        {"the quenlow folder another user's", [&] { EXPECT_EQ(::chown(quenlow.c_str(), 65534, 65534), 0); },
         [&] { EXPECT_EQ(::chown(quenlow.c_str(), ::getuid(), ::getgid()), 0); }, true},
    };
    Monitor monitor("virtual-box");
    ASSERT_TRUE(monitor.Running());
    ShowMain();
    frmMain->tmrStartup->stop();
    ASSERT_TRUE(Offered("virtual-box"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::geteuid() != 0)
            continue;
        c.make();
        const std::string link = VirtualBoxFolder() + "/virtual-box";
        EXPECT_FALSE(Offered("virtual-box"));
        frmMain->cbLpt->Choose(link);
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        ExpectRefused(link);
        c.undo();
        EXPECT_TRUE(Offered("virtual-box")) << "the box is offered again once its folder is safe";
    }
}

// A box's name is a file name: bytes that need not be text. One that is not
// UTF-8 opens under its own bytes, and one holding a newline is one line in
// the log.
TEST_F(VirtualBoxList, ABoxNameIsBytesOpenedAsTheyAreAndLoggedOnOneLine)
{
    frmMain->settings.logEvents = true;
    ShowMain();
    frmMain->tmrStartup->stop();
    for (const std::string name : {"box-\xE9t\xE9", "two\nlines"}) {
        Monitor monitor(name);
        ASSERT_TRUE(monitor.Running());
        DropDown();
        const int index = frmMain->cbLpt->FindName(monitor.link);
        ASSERT_GE(index, 4) << "not offered";
        frmMain->cbLpt->setCurrentIndex(index);
        std::vector<std::string> lines;
        auto window = std::move(CSingleton<CLog>::Instance()->onLine);
        CSingleton<CLog>::Instance()->onLine = [&lines](const char *line) { lines.emplace_back(line); };
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        CSingleton<CLog>::Instance()->onLine = std::move(window);
        EXPECT_TRUE(recorder.boxes.empty()) << (recorder.boxes.empty() ? "" : recorder.boxes[0].text);
        recorder.boxes.clear();
        EXPECT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(frmMain->cbLpt->CurrentName(), monitor.link);
        EXPECT_EQ(frmMain->settings.port, monitor.link) << "remembered under other bytes";
        ASSERT_FALSE(lines.empty());
        const std::string shown = name == "two\nlines" ? "two\\nlines" : name;
        EXPECT_NE(lines.back().find(VirtualBoxFolder() + "/" + shown + " opened"), std::string::npos) << lines.back();
        EXPECT_EQ(lines.back().find('\n'), std::string::npos) << lines.back();
        QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
    }
}

// A monitor killed with -9 leaves its link, which may lead to a terminal
// another program has since been given: a new monitor of that name takes the
// name over, and the list offers and opens the new box.
TEST_F(VirtualBoxList, ANewMonitorTakesOverTheNameOfOneThatWasKilled)
{
    std::unique_ptr<PtySink> other;
    std::string stale;
    {
        Monitor killed("virtual-box");
        ASSERT_TRUE(killed.Running());
        stale = killed.Target();
        killed.Kill();
        other = TerminalNumbered(stale);
    }
    if (!other) {
        other = std::make_unique<PtySink>();
        other->LeaveCooked();
        stale = other->Path();
        std::filesystem::remove(VirtualBoxFolder() + "/virtual-box");
        std::filesystem::create_symlink(stale, VirtualBoxFolder() + "/virtual-box");
    }
    Monitor monitor("virtual-box", stale);
    ASSERT_TRUE(monitor.Running()) << "the new monitor was refused";
    EXPECT_NE(monitor.Target(), stale);

    ShowMain();
    frmMain->tmrStartup->stop();
    ASSERT_TRUE(Offered("virtual-box"));
    frmMain->cbLpt->setCurrentIndex(frmMain->cbLpt->FindName(monitor.link));
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(StatusLineText(frmMain->StatusBar), QString::fromStdString(monitor.link + " opened"));
    ExpectUntouched(*other);
}

TEST(VirtualBoxFolder, WithoutARuntimeFolderIsTheUsersOwnInTmp)
{
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualBoxFolder(), "/tmp/quenlow-" + std::to_string(::getuid()) + "/quenlow/boxes");
    // A folder that is not there holds no box.
    ::setenv("XDG_RUNTIME_DIR", "/no/such/folder", 1);
    EXPECT_TRUE(ListVirtualBoxes().empty());
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SerialDeviceLabel, NamesTheDeviceAndWhatIsKnownOfIt)
{
    const struct
    {
        const char *product, *maker, *serial, *label;
    } cases[] = {
        {"FT232R USB UART", "FTDI", "A10K3XYZ", "ttyUSB0 (FT232R USB UART, FTDI, serial A10K3XYZ)"},
        {"Arduino Uno", "Arduino (www.arduino.cc)", "", "ttyUSB0 (Arduino Uno, Arduino (www.arduino.cc))"},
        {"FTDI Trigger Box", "FTDI", "", "ttyUSB0 (FTDI Trigger Box)"},
        {"", "", "42", "ttyUSB0 (serial 42)"},
        {"", "", "", "ttyUSB0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SerialDeviceLabel("ttyUSB0", c.product, c.maker, c.serial), c.label) << c.label;
}

TEST(SerialNameLess, CountsNumbersByTheirValue)
{
    std::vector<std::string> names = {"COM10",      "/dev/ttyUSB1", "COM2",         "/dev/ttyS10",
                                      "/dev/ttyS2", "COM1",         "/dev/ttyUSB0", "/dev/ttyACM0"};
    std::sort(names.begin(), names.end(), SerialNameLess);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0",
                                               "/dev/ttyUSB1", "COM1", "COM2", "COM10"}));
}

} // namespace
