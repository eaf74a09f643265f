// The port list: "LPT1" to "LPT4", then the serial devices, read again each
// time the list drops down (a fixed list stands in for the system's); the
// quenlow-monitor virtual boxes through the real listing; and the labels and
// order a person reads.
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/ScratchFolder.h"
#include "ui/port/PortListBox.h"
#include "ui/port/SerialDevices.h"
#include "ui/port/VirtualBoxes.h"
#include "ui/window/StatusLine.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pty.h>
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
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }

    ScratchFolder runtime;
    std::optional<std::string> oldRuntime;
    int master = -1;
    int slave = -1;
};

TEST_F(VirtualBoxList, EachLiveLinkIsAnEntryNamedByItsPath)
{
    char terminal[128];
    ASSERT_EQ(::openpty(&master, &slave, terminal, nullptr, nullptr), 0);
    const std::filesystem::path folder = runtime.Path("quenlow/boxes");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(VirtualBoxFolder(), folder.string());
    std::filesystem::create_symlink(terminal, folder / "virtual-box");
    // A monitor that did not end cleanly leaves a link to nothing.
    std::filesystem::create_symlink("/dev/pts/no-such-terminal", folder / "stale-box");

    ShowMain();
    frmMain->tmrStartup->stop();
    DropDown();
    const int index = frmMain->cbLpt->FindName((folder / "virtual-box").string());
    ASSERT_GE(index, 4);
    EXPECT_EQ(frmMain->cbLpt->itemText(index), "virtual-box (quenlow-monitor virtual box)");
    EXPECT_LT(frmMain->cbLpt->FindName((folder / "stale-box").string()), 0);

    frmMain->cbLpt->setCurrentIndex(index);
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(StatusLineText(frmMain->StatusBar),
              QString::fromStdString((folder / "virtual-box").string() + " opened"));
}

TEST(VirtualBoxFolder, WithoutARuntimeFolderIsTheUsersOwnInTmp)
{
    const char *old = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualBoxFolder(), "/tmp/quenlow-" + std::to_string(::getuid()) + "/quenlow/boxes");
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    EXPECT_TRUE(ListVirtualBoxes("/no/such/folder").empty());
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
