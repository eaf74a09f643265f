// The session-bus interface, called through a client connection of its own on
// a private bus that this suite starts: errors of their own names with a
// person's text and no box, bytes at a FIFO, one undo step per script change,
// PropertiesChanged, Stopped and Error, a name already taken, and calls
// answered while a box is open.
#include "app/FormMain.h"
#include "app/FormSettings.h"
#include "app/RemoteControl.h"
#include "log/Log.h"
#include "pattern/PatternFile.h"
#include "port/ftdi/ModelChipPort.h"
#include "support/BorrowedChip.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"
#include "support/PtySink.h"
#include "support/ScratchFolder.h"
#include "ui/window/QuestionBox.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/types.h>
#include <thread>

namespace {

// An upper bound, not a pause: qWaitFor returns as soon as its condition holds, so only a failing
// wait takes this long.
constexpr int waitMs = 5000;

// A session bus of the suite's own, so no desktop's bus is touched.
class PrivateBus : public ::testing::Environment
{
public:
    // Runs once before the first test. The bus address goes into the environment, where Qt looks
    // when it first connects to the session bus and then keeps that connection, so this must come
    // before the first use of that bus.
    void SetUp() override
    {
        // With --fork the command ends once the daemon runs in the background, so pclose below
        // returns. The daemon prints the address on one line and its process number on the next,
        // and they are read in that order.
        FILE *daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(daemon, nullptr);
        char addressLine[512] = {};
        char pidLine[32] = {};
        const bool read =
            std::fgets(addressLine, sizeof addressLine, daemon) && std::fgets(pidLine, sizeof pidLine, daemon);
        pclose(daemon);
        ASSERT_TRUE(read) << "dbus-daemon did not start";
        address = QString(addressLine).trimmed();
        pid = static_cast<pid_t>(std::atoi(pidLine));
        // atoi gives 0 for text that is no number. kill with 0 would signal the test's whole
        // process group, so TearDown tests for a positive number again, which also covers a daemon
        // that never started.
        ASSERT_GT(pid, 0);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override
    {
        if (pid > 0)
            kill(pid, SIGTERM);
    }
    static inline QString address;
    static inline pid_t pid = 0;
};

// Registered while static objects are set up, before main runs the tests. GoogleTest takes the
// object over and deletes it, so nothing here may.
const ::testing::Environment *const privateBus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Collects the interface's signals as the client receives them.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    QStringList stopped;
    QStringList errors;
    QList<QVariantMap> changed;
public slots:
    // The names and argument types of these slots must agree with the SLOT strings in the fixture,
    // as Qt matches them as text at run time; a mismatch gives no compile error.
    void Stopped(const QString &reason) { stopped << reason; }
    void Error(const QString &caption, const QString &text) { errors << caption + ": " + text; }
    void PropertiesChanged(const QString &, const QVariantMap &properties, const QStringList &)
    {
        changed << properties;
    }
};

// Client and window share one process but have separate connections, so each call crosses the real
// bus. The test has to keep the event loop running for the window to carry out a method, which
// Call does while it waits.
class RemoteControlBus : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Turns remote control on as a command line would, without touching the settings; a test
        // that wants it off clears this flag and calls UpdateRemoteControl again.
        frmMain->remoteFromCommandLine = true;
        frmMain->UpdateRemoteControl();
        ASSERT_TRUE(frmMain->remote->Enabled());
        // connectToBus returns the existing connection when a name is used twice, so the counter
        // gives each test a new name and a new connection.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(PrivateBus::address, QString("client%1").arg(++clients)));
        ASSERT_TRUE(client->isConnected());
        client->connect(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Stopped", &log,
                        SLOT(Stopped(QString)));
        client->connect(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Error", &log,
                        SLOT(Error(QString, QString)));
        client->connect(RemoteServiceName, RemoteObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                        &log, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    }
    void TearDown() override
    {
        // disconnectFromBus closes the connection only when no QDBusConnection still refers to it,
        // so the client's handle goes first. The counter still has the value SetUp gave it and
        // forms the same name.
        client.reset();
        QDBusConnection::disconnectFromBus(QString("client%1").arg(clients));
        MainWindowFixture::TearDown();
    }

    // The call's answer; the window's loop runs meanwhile, as it would.
    QDBusMessage Call(const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, method);
        message.setArguments(arguments);
        // A blocking call would stop the loop that has to answer it and end in a timeout. qWaitFor
        // keeps that loop turning, so timers and other calls go on too, and Call can be nested in
        // a question or message box hook. An unanswered call fails the test and returns a message
        // of invalid type.
        QDBusPendingCall pending = client->asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, waitMs))
            ADD_FAILURE() << method.toStdString() << " was not answered";
        return pending.reply();
    }
    QVariant Property(const QString &name)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath,
                                                              "org.freedesktop.DBus.Properties", "Get");
        message << QString(RemoteInterfaceName) << name;
        QDBusPendingCall pending = client->asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, waitMs));
        // Get wraps the value in a D-Bus variant. An error reply holds none, so it reads as an
        // invalid QVariant: false, 0 or an empty string to the caller.
        return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    }
    void ExpectDone(const QDBusMessage &reply)
    {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    static inline int clients = 0;
    std::unique_ptr<QDBusConnection> client;
    SignalLog log;
};

struct Refusal
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from the others.
    const char *name;
    const char *method;
    QVariantList arguments;
    const char *error;
    const char *text; // a part of the person's text
};

class RemoteRefusals : public RemoteControlBus, public ::testing::WithParamInterface<Refusal>
{};

TEST_P(RemoteRefusals, AnswerWithTheirOwnErrorAndNoBox)
{
    const Refusal &refusal = GetParam();
    // The pattern and the number of undo steps are noted first, so that a refused call which
    // changed something, even through an undoable step, is found out.
    const std::vector<std::uint8_t> before = frmMain->pattern();
    const int steps = frmMain->document.history.Count();
    const QDBusMessage reply = Call(refusal.method, refusal.arguments);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QString("org.quenlow.Quenlow1.Error.") + refusal.error);
    EXPECT_TRUE(reply.errorMessage().contains(refusal.text)) << reply.errorMessage().toStdString();
    // The text after << is evaluated only when the check fails, when there is a box, so front() is
    // not called on an empty list.
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
    EXPECT_EQ(frmMain->pattern(), before);
    EXPECT_EQ(frmMain->document.history.Count(), steps);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RemoteRefusals,
    ::testing::Values(
        Refusal{"UnknownPort", "OpenPort", {QString("LPT9")}, "NoSuchPort", "LPT9"},
        Refusal{"PeriodZero", "SetPeriod", {QVariant::fromValue(0u)}, "BadPeriod", "1 to 1000000 ms"},
        Refusal{"PeriodTooLong", "SetPeriod", {QVariant::fromValue(1000001u)}, "BadPeriod", "1 to"},
        Refusal{"EmptyPattern", "SetPattern", {QByteArray()}, "BadPattern", "1 to 1000000 rows"},
        Refusal{"StartWithoutPort", "Start", {}, "PortClosed", "No port is open"},
        Refusal{"ByteWithoutPort", "WriteByte", {QVariant::fromValue(uchar{0x5A})}, "PortClosed", "No port is open"},
        Refusal{
            "MissingFile", "LoadPattern", {QString("/nonexistent/rig.qpat")}, "LoadFailed", "/nonexistent/rig.qpat"},
        Refusal{"PulseOfNoWidth",
                "Pulse",
                {QVariant::fromValue(uchar{0x5A}), QVariant::fromValue(0u)},
                "BadWidth",
                "1 to 1000000 ms wide"},
        Refusal{"PulseWithoutPort",
                "Pulse",
                {QVariant::fromValue(uchar{0x5A}), QVariant::fromValue(5u)},
                "PortClosed",
                "No port is open"},
        Refusal{"ExportBeforeAnyRun", "Export", {QString("/tmp/run.csv")}, "NoRun", "No step has been played"}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// An unknown port is refused with the names that would open, as the port list
// offers them at the call: a box plugged in since the last call is among them.
TEST_F(RemoteControlBus, UnknownPortNamesThePortsOfferedNow)
{
    PtySink box;
    PtySink plugged;
    std::vector<SerialDevice> present{{box.Path(), "box (Test Box)"}};
    frmMain->cbLpt->listDevices = [&] { return present; };
    const auto offered = [&] {
        const QDBusMessage reply = Call("OpenPort", {QString("LPT9")});
        EXPECT_EQ(reply.errorName(), "org.quenlow.Quenlow1.Error.NoSuchPort");
        return reply.errorMessage();
    };
    const QString first = offered();
    for (const QString &name : {QString("LPT1"), QString("LPT4"), QString::fromStdString(box.Path())})
        EXPECT_TRUE(first.contains(name)) << first.toStdString();
    EXPECT_FALSE(first.contains(QString::fromStdString(plugged.Path()))) << first.toStdString();

    present.push_back({plugged.Path(), "plugged (Test Box)"});
    const QString second = offered();
    EXPECT_TRUE(second.contains(QString::fromStdString(plugged.Path()))) << second.toStdString();
    ExpectDone(Call("OpenPort", {QString::fromStdString(plugged.Path())}));
    ExpectDone(Call("ClosePort"));
}

TEST_F(RemoteControlBus, OpenPortOpensACrystalTimedEntryByItsName)
{
    FtdiInterface chip;
    chip.chip = FtdiChip::FT232H;
    chip.serial = "QL000009";
    chip.crystalTimed = true;
    const std::string name = CrystalDeviceLabel(chip);
    ModelChipPort *model = nullptr;
    frmMain->rig.makeCrystalPort = [&model] {
        auto port = std::make_unique<ModelChipPort>();
        model = port.get();
        return port;
    };
    frmMain->cbLpt->listCrystal = [chip] { return std::vector<FtdiInterface>{chip}; };
    ExpectDone(Call("OpenPort", {QString::fromStdString(name)}));
    ASSERT_NE(frmMain->rig.Crystal(), nullptr);
    EXPECT_EQ(frmMain->rig.PortName(), name);
    ExpectDone(Call("ClosePort"));
    EXPECT_EQ(frmMain->rig.Crystal(), nullptr);
}

TEST_F(RemoteControlBus, BadFileNamesItsLineAndLeavesTheWindowAlone)
{
    ScratchFolder folder;
    const std::string path = folder.Path() + "/bad.qpat";
    std::ofstream(path) << "Quenlow pattern 1\nperiod 20\n00000001\n0000201x\n";
    const std::vector<std::uint8_t> before = frmMain->pattern();
    const QDBusMessage reply = Call("LoadPattern", {QString::fromStdString(path)});
    ASSERT_EQ(reply.errorName(), "org.quenlow.Quenlow1.Error.LoadFailed");
    EXPECT_TRUE(reply.errorMessage().contains("line 4")) << reply.errorMessage().toStdString();
    EXPECT_TRUE(reply.errorMessage().contains("bad.qpat"));
    EXPECT_EQ(frmMain->pattern(), before);
    EXPECT_EQ(frmMain->document.FileName(), "");
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(RemoteControlBus, ByteArrivesAtThePortAndIsRefusedWhilePlaying)
{
    FifoSink sink;
    PortMapping mapping(1, sink.Path());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ASSERT_TRUE(Property("PortOpen").toBool());
    ExpectDone(Call("WriteByte", {QVariant::fromValue(uchar{0x5A})}));
    EXPECT_EQ(sink.WaitFor(1, waitMs), std::vector<unsigned char>{0x5A});

    ExpectDone(Call("SetPattern", {QByteArray("\x01\x02\x03", 3)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(20u)}));
    ExpectDone(Call("Start"));
    EXPECT_TRUE(Property("Playing").toBool());
    // The list goes back to the opening of the port: played[0] is the single 0x5A from before, so
    // the run's first two rows are at 1 and 2.
    const std::vector<unsigned char> played = sink.WaitFor(4, waitMs);
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(played[1], 0x01);
    EXPECT_EQ(played[2], 0x02);
    const QDBusMessage refused = Call("WriteByte", {QVariant::fromValue(uchar{0xA5})});
    EXPECT_EQ(refused.errorName(), "org.quenlow.Quenlow1.Error.Playing");

    ExpectDone(Call("Stop"));
    EXPECT_FALSE(Property("Playing").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.stopped.isEmpty(); }, waitMs));
    EXPECT_EQ(log.stopped, QStringList{"stopped by a script"});
    // The playing byte 0xA5 never reached the port.
    const std::vector<unsigned char> after = sink.Drain();
    EXPECT_EQ(std::count(after.begin(), after.end(), 0xA5), 0);

    // PropertiesChanged told of Playing both ways, and never of Position.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // contains is asked first because a missing key reads as an invalid value, which
            // toBool turns into false; a change of Period alone would then pass for the end of the
            // run.
            return std::count_if(log.changed.begin(), log.changed.end(), [](const QVariantMap &properties) {
                       return properties.contains("Playing") && !properties["Playing"].toBool();
                   }) > 0;
        },
        waitMs));
    EXPECT_TRUE(std::any_of(log.changed.begin(), log.changed.end(),
                            [](const QVariantMap &properties) { return properties.value("Playing").toBool(); }));
    for (const QVariantMap &properties : log.changed)
        EXPECT_FALSE(properties.contains("Position"));
}

// The person's unsaved tick is not a script's to replace unless it says so;
// once it has, its pattern is one step that Ctrl+Z takes back.
TEST_F(RemoteControlBus, ScriptsPatternOverThePersonsWorkNeedsDiscardAndIsOneStep)
{
    ShowMain();
    frmMain->TickBox(1, 1); // the person's unsaved tick
    const std::vector<std::uint8_t> persons = frmMain->PatternBytes();
    // The file does not exist, and still the answer is UnsavedWork and not LoadFailed: the
    // person's work is looked at before the file is.
    for (const char *method : {"SetPattern", "LoadPattern"}) {
        const QDBusMessage refused =
            Call(method, {method == std::string("SetPattern") ? QVariant(QByteArray("\xF0\x0F\xAA", 3))
                                                              : QVariant(QString("/nonexistent.qpat"))});
        EXPECT_EQ(refused.errorName(), "org.quenlow.Quenlow1.Error.UnsavedWork") << method;
        EXPECT_TRUE(refused.errorMessage().contains("DiscardChanges")) << refused.errorMessage().toStdString();
        EXPECT_EQ(frmMain->PatternBytes(), persons);
        EXPECT_TRUE(Property("Modified").toBool());
    }
    ExpectDone(Call("DiscardChanges"));
    ExpectDone(Call("SetPattern", {QByteArray("\xF0\x0F\xAA", 3)}));
    EXPECT_EQ(frmMain->pattern(), (std::vector<std::uint8_t>{0xF0, 0x0F, 0xAA}));
    EXPECT_EQ(Property("Rows").toUInt(), 3u);
    EXPECT_TRUE(Property("Modified").toBool());
    // The script's own unsaved pattern is no person's work: it may set another.
    ExpectDone(Call("SetPattern", {QByteArray("\x01", 1)}));
    frmMain->activateWindow();
    // The first undo takes back the row 0x01 and the second the three rows, which leaves the
    // person's tick. DiscardChanges did not itself remove the tick.
    QTest::keyClick(frmMain, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(frmMain, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(frmMain->PatternBytes(), persons);
    EXPECT_TRUE(frmMain->PatternModified());
    EXPECT_TRUE(recorder.boxes.empty());
}

// Where the person sees it: a script's refused load of a real file leaves
// their work unsaved (the file section's "*", the question on closing, the
// recovery file), and DiscardChanges says in the log that it dropped it.
// Then an open, the script's or the window's, is a new document: Ctrl+Z and
// Ctrl+S after it put no file's rows into another file.
TEST_F(RemoteControlBus, ScriptsLoadOverThePersonsWorkLeavesItUnsavedWhereThePersonSeesIt)
{
    ShowMain();
    frmMain->tmrStartup->stop();
    ScratchFolder folder;
    const std::string a = folder.Path() + "/A.qpat";
    const std::string b = folder.Path() + "/B.qpat";
    const std::string aText = WritePatternFile({0x00, 0x00}, 500);
    const std::string bText = WritePatternFile({0x0F}, 500);
    WriteFileBytes(a, aText);
    WriteFileBytes(b, bText);
    ASSERT_TRUE(frmMain->OpenPatternFile(a));
    frmMain->TickBox(1, 1); // the person's unsaved tick
    const std::vector<std::uint8_t> persons = frmMain->PatternBytes();
    frmMain->KeepRecoveryCopy();
    std::string copy;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            copy = frmMain->document.CopyPath();
            return !copy.empty() && std::filesystem::exists(copy);
        },
        waitMs));
    const auto section = [] { return frmMain->lblPatternFile->accessibleName().toStdString(); };
    ASSERT_EQ(section(), "A.qpat*");

    const QDBusMessage refused = Call("LoadPattern", {QString::fromStdString(b)});
    EXPECT_EQ(refused.errorName(), "org.quenlow.Quenlow1.Error.UnsavedWork");
    EXPECT_TRUE(refused.errorMessage().contains("DiscardChanges")) << refused.errorMessage().toStdString();
    EXPECT_EQ(frmMain->PatternBytes(), persons);
    EXPECT_EQ(section(), "A.qpat*");
    EXPECT_TRUE(std::filesystem::exists(copy)) << "the recovery file went";
    QStringList questions;
    SetQuestionHook([&](const QString &, const QString &text, const QStringList &) {
        questions << text;
        return 2; // Cancel
    });
    EXPECT_FALSE(frmMain->close());
    SetQuestionHook(nullptr);
    EXPECT_EQ(questions, QStringList{"Save changes to A.qpat?"});
    EXPECT_TRUE(frmMain->isVisible());

    std::vector<std::string> lines;
    CSingleton<CLog>::Instance()->onLine = [&](const char *line) { lines.emplace_back(line); };
    ExpectDone(Call("DiscardChanges"));
    CSingleton<CLog>::Instance()->onLine = nullptr;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("Unsaved changes made in the window were discarded by a script") !=
                                       std::string::npos;
                            }),
              1);

    // The script's open, and then the window's own, each followed by Ctrl+Z and Ctrl+S.
    frmMain->choosePatternFile = [&](bool, const QString &) { return QString::fromStdString(a); };
    const std::vector<std::function<void()>> opens{
        [&] { ExpectDone(Call("LoadPattern", {QString::fromStdString(b)})); },
        [&] { QTest::keyClick(frmMain, Qt::Key_O, Qt::ControlModifier); }};
    for (const std::function<void()> &open : opens) {
        open();
        frmMain->activateWindow();
        QTest::keyClick(frmMain, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(frmMain, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(ReadFileBytes(a), aText);
        EXPECT_EQ(ReadFileBytes(b), bText);
    }
    EXPECT_EQ(frmMain->document.FileName(), a);
    EXPECT_EQ(frmMain->PatternBytes(), (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
}

// Bytes queued on a stalled port hold no other door: another client's call is
// answered while they wait out their bounds, one after the other, in order.
TEST_F(RemoteControlBus, BytesOnAStalledPortHoldNoOtherCall)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    // The pipe is full after the port is open, so each byte below can only wait until its time is
    // up.
    ASSERT_TRUE(sink.Fill());
    std::vector<QDBusPendingCall> bytes;
    for (uchar value = 1; value <= 4; ++value) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "WriteByte");
        message << QVariant::fromValue(value);
        bytes.push_back(client->asyncCall(message));
    }
    // Each byte waits half a second on the full pipe; the window answers meanwhile.
    EXPECT_EQ(Property("State").toString(), "open");
    const auto answered = [&] {
        return std::count_if(bytes.begin(), bytes.end(),
                             [](const QDBusPendingCall &call) { return call.isFinished(); });
    };
    // Four bytes at half a second each take about two seconds in turn. A Get held behind them
    // would find all four done; at most one may have run out while the Get was on its way.
    EXPECT_LT(answered(), 2) << "the Get waited behind the bytes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == 4; }, 4 * waitMs));
    for (const QDBusPendingCall &call : bytes)
        EXPECT_EQ(call.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    // No safe state is set here, so closing writes no byte and succeeds even though the pipe is
    // still full.
    ExpectDone(Call("ClosePort"));
}

// Another client's question needs nothing of the window's thread: it is
// answered while that thread is held, here inside one long turn of its own.
TEST_F(RemoteControlBus, PropertiesAreAnsweredWhileTheWindowIsBusy)
{
    ExpectDone(Call("SetPeriod", {10u}));
    QDBusMessage message =
        QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, "org.freedesktop.DBus.Properties", "Get");
    message << QString(RemoteInterfaceName) << QString("Period");
    // Held here, the window's loop runs no turn until the answer comes or the call gives up.
    QDBusPendingCall pending = client->asyncCall(message, 5000);
    // waitForFinished blocks without running this thread's event loop, unlike qWaitFor in
    // Property, so the answer has to come from another thread. After 5000 ms the call ends with an
    // error reply and the type check fails.
    pending.waitForFinished();
    ASSERT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << pending.reply().errorMessage().toStdString();
    EXPECT_EQ(pending.reply().arguments().value(0).value<QDBusVariant>().variant().toUInt(), 10u);
}

// Million-row patterns sent at once by another program, their answers unread
// until all are sent: the window's loop runs between them and is never held
// for seconds (the figures themselves are bench_DoorsWhileBusy's).
TEST_F(RemoteControlBus, MillionRowPatternsNeverHoldTheWindowForSeconds)
{
    constexpr int calls = 10;
    constexpr auto generousBound = std::chrono::seconds(3);
    ShowMain();
    frmMain->tmrStartup->stop();
    std::atomic<bool> allAnswered{false};
    std::atomic<int> done{0};
    // A connection and a thread of their own: marshalling 10 MB here would be
    // the test's own load on the window's thread, not the program's.
    std::thread sender([&] {
        {
            QDBusConnection connection = QDBusConnection::connectToBus(PrivateBus::address, "patterns");
            std::vector<QDBusPendingCall> answers;
            for (int i = 0; i < calls; ++i) {
                QDBusMessage message = QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath,
                                                                      RemoteInterfaceName, "SetPattern");
                QByteArray rows(1'000'000, '\x55');
                rows[0] = static_cast<char>(i);
                message << rows;
                answers.push_back(connection.asyncCall(message, 120000));
            }
            for (QDBusPendingCall &answer : answers) {
                answer.waitForFinished();
                done += answer.reply().type() == QDBusMessage::ReplyMessage;
            }
        }
        QDBusConnection::disconnectFromBus("patterns");
        allAnswered = true;
    });
    using Clock = std::chrono::steady_clock;
    Clock::duration widestGap{};
    auto last = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        widestGap = std::max(widestGap, now - last);
        last = now;
    });
    ticker.start(10);
    // Each call has its own time-out, so the sender always ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return allAnswered.load(); }, 150000));
    sender.join();
    ticker.stop();
    EXPECT_EQ(done, calls);
    EXPECT_LT(widestGap, generousBound) << "the window's loop was held for "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(widestGap).count()
                                        << " ms";
    const std::vector<std::uint8_t> latest = frmMain->pattern();
    ASSERT_EQ(latest.size(), 1'000'000u);
    EXPECT_EQ(latest[0], calls - 1);
    EXPECT_TRUE(recorder.boxes.empty());
}

// A safe byte waiting on a stalled port holds no other call either: the run's
// end and the port's close are seen at once, and Stop and ClosePort are
// answered when their byte has had its chance.
TEST_F(RemoteControlBus, SafeBytesOnAStalledPortHoldNoOtherCall)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    // With this setting Stop and ClosePort each have a byte to write at the end, and on the full
    // pipe it cannot go out.
    frmMain->settings.safeState = SafeState::AllLow;
    ASSERT_TRUE(sink.Fill());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ExpectDone(Call("SetPattern", {QByteArray("\x01\x02", 2)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    ExpectDone(Call("Start"));
    // Stop has to meet a run whose write is still under way, so the test waits for that before it
    // goes on.
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->player.WriteInFlight(); }, waitMs));
    const auto callLater = [&](const char *method) {
        return client->asyncCall(
            QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, method));
    };

    const QDBusPendingCall stop = callLater("Stop");
    // The state already reads "open" while the Stop call has no answer: the run has ended for
    // everyone else, and only the caller waits for the safe byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Property("State").toString() == "open"; }, waitMs));
    EXPECT_FALSE(stop.isFinished()) << "the Get waited behind the safe byte";
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop.isFinished(); }, waitMs));
    EXPECT_EQ(stop.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");

    const QDBusPendingCall close = callLater("ClosePort");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Property("PortOpen").toBool(); }, waitMs));
    EXPECT_FALSE(close.isFinished()) << "the Get waited behind the safe byte";
    ASSERT_TRUE(QTest::qWaitFor([&] { return close.isFinished(); }, waitMs));
    EXPECT_EQ(close.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    // The failed safe byte is reported but does not keep the port open.
    EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
}

// The questions the window asks about the document, and what makes it ask:
// each over A.qpat with the person's unsaved tick.
enum class Asking
{
    Closing,        // "Save changes to A.qpat?" as the window closes
    Opening,        // the same before File > Open, and then the file dialog
    Restoring,      // the offer of the work a copy ended with
    SavingOverOther // "A.qpat has been changed by another program. Save anyway?"
};

struct DocumentQuestion
{
    const char *name;
    Asking asking;
    const char *text;   // a part of the question
    const char *answer; // the button the person presses
};

class DocumentQuestions : public RemoteControlBus, public ::testing::WithParamInterface<DocumentQuestion>
{
protected:
    // A script's calls that would change the document or its file: each
    // answered while the question is open, its error kept.
    void TryScripts(const std::string &other)
    {
        for (const auto &[method, argument] :
             std::vector<std::pair<QString, QVariant>>{{"SetPattern", QByteArray("\xFF\xFF\xFF", 3)},
                                                       {"LoadPattern", QString::fromStdString(other)},
                                                       {"SavePattern", QString::fromStdString(other)},
                                                       {"SetPeriod", QVariant::fromValue(7u)}})
            refusals << method + ": " + Call(method, {argument}).errorName();
    }
    // The next start, with the recovery file this one leaves, remote control on.
    void Restart()
    {
        frmMain->CloseWithoutQuestions();
        windows.reset();
        windows = std::make_unique<ApplicationWindows>();
        frmMain->remoteFromCommandLine = true;
        frmMain->UpdateRemoteControl();
        ASSERT_TRUE(frmMain->remote->Enabled());
        ShowMain();
        frmMain->tmrStartup->stop();
    }

    QStringList refusals;
    QStringList questions;
};

// While the window asks about the document, no script changes it or its file,
// and the answer acts on what the person was asked about.
TEST_P(DocumentQuestions, HoldScriptsOffAndTheAnswerActsOnWhatWasAsked)
{
    const DocumentQuestion &question = GetParam();
    ShowMain();
    frmMain->tmrStartup->stop();
    ScratchFolder folder;
    const std::string a = folder.Path() + "/A.qpat";
    const std::string b = folder.Path() + "/B.qpat";
    const std::string bText = "Quenlow pattern 1\nperiod 500\n00001111\n";
    WriteFileBytes(a, "Quenlow pattern 1\nperiod 500\n00000000\n00000000\n");
    WriteFileBytes(b, bText);
    ASSERT_TRUE(frmMain->OpenPatternFile(a));
    frmMain->TickBox(1, 1); // the person's unsaved tick
    const std::vector<std::uint8_t> persons = frmMain->PatternBytes();
    if (question.asking == Asking::Restoring)
        Restart();
    SetQuestionHook([&](const QString &, const QString &text, const QStringList &buttons) {
        questions << text;
        TryScripts(b);
        return static_cast<int>(buttons.indexOf(question.answer));
    });
    switch (question.asking) {
    case Asking::Closing:
        frmMain->close();
        break;
    case Asking::Opening:
        frmMain->choosePatternFile = [&](bool, const QString &) {
            TryScripts(b);
            return QString::fromStdString(b);
        };
        frmMain->actFileOpenExecute(nullptr);
        EXPECT_EQ(frmMain->pattern(), std::vector<std::uint8_t>{0x0F}) << "B was not opened after the answer";
        break;
    case Asking::Restoring:
        frmMain->StartWith("");
        EXPECT_EQ(frmMain->PatternBytes(), persons) << "the work was not restored";
        EXPECT_TRUE(frmMain->actFileSaveExecute(nullptr));
        break;
    case Asking::SavingOverOther:
        WriteFileBytes(a, "Quenlow pattern 1\nperiod 500\n11111111\n");
        EXPECT_TRUE(frmMain->actFileSaveExecute(nullptr));
        break;
    }
    SetQuestionHook(nullptr);
    ASSERT_EQ(questions.size(), 1) << questions.join(" | ").toStdString();
    EXPECT_TRUE(questions[0].contains(question.text)) << questions[0].toStdString();
    ASSERT_GE(refusals.size(), 4);
    for (const QString &refusal : refusals)
        EXPECT_TRUE(refusal.endsWith(": org.quenlow.Quenlow1.Error.Asking")) << refusal.toStdString();
    EXPECT_EQ(ReadFileBytes(a), WritePatternFile(persons, 500));
    EXPECT_EQ(ReadFileBytes(b), bText);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
}

INSTANTIATE_TEST_SUITE_P(
    Asked, DocumentQuestions,
    ::testing::Values(DocumentQuestion{"Closing", Asking::Closing, "Save changes to A.qpat?", "&Save"},
                      DocumentQuestion{"Opening", Asking::Opening, "Save changes to A.qpat?", "&Save"},
                      DocumentQuestion{"Restoring", Asking::Restoring,
                                       "Quenlow was ended with unsaved changes to A.qpat. Restore them?", "&Restore"},
                      DocumentQuestion{"SavingOverAnotherProgramsChange", Asking::SavingOverOther,
                                       "A.qpat has been changed by another program. Save anyway?", "&Save"}),
    [](const ::testing::TestParamInfo<DocumentQuestion> &info) { return std::string(info.param.name); });

// A script's load is an open: Ctrl+Z cannot bring back the rows before it.
TEST_F(RemoteControlBus, LoadedPatternIsANewDocument)
{
    ShowMain();
    ScratchFolder folder;
    const std::string path = folder.Path() + "/rig.qpat";
    std::ofstream(path) << "Quenlow pattern 1\nperiod 20\n00000001\n";
    // This pattern is unsaved too, but a script's own, so the load after it needs no
    // DiscardChanges.
    ExpectDone(Call("SetPattern", {QByteArray("\xF0\x0F", 2)}));
    ExpectDone(Call("LoadPattern", {QString::fromStdString(path)}));
    EXPECT_FALSE(Property("Modified").toBool());
    frmMain->activateWindow();
    QTest::keyClick(frmMain, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(frmMain->PatternBytes(), std::vector<std::uint8_t>{0x01});
    EXPECT_FALSE(Property("Modified").toBool());
}

// No byte reaches a serial line during its wait after opening, whoever asks:
// a script's byte is refused with the time left, and its Start is held as starting.
TEST_F(RemoteControlBus, WaitAfterOpeningHoldsScriptsBytesAndStart)
{
    PtySink box;
    frmMain->settings.openWaitMs = 1500;
    frmMain->cbLpt->listDevices = [&] { return std::vector<SerialDevice>{{box.Path(), "box (Test Box)"}}; };
    ShowMain();
    frmMain->tmrStartup->stop();
    ExpectDone(Call("OpenPort", {QString::fromStdString(box.Path())}));
    EXPECT_EQ(Property("State").toString(), "opening");
    const QDBusMessage early = Call("WriteByte", {QVariant::fromValue(uchar{0x5A})});
    EXPECT_EQ(early.errorName(), "org.quenlow.Quenlow1.Error.OpenWait");
    EXPECT_TRUE(early.errorMessage().contains("ms left")) << early.errorMessage().toStdString();
    ExpectDone(Call("SetPattern", {QByteArray("\x11\x22", 2)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    // Start is answered as done although no byte goes out yet; the state says starting and Playing
    // stays false until the wait is over.
    ExpectDone(Call("Start"));
    EXPECT_EQ(Property("State").toString(), "starting");
    EXPECT_FALSE(Property("Playing").toBool());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each turn empties the line, so a byte is found in the turn it came. While the port
            // is still opening there may be none; from the turn in which it is not, bytes are
            // allowed.
            const bool waiting = frmMain->rig.Port() == PortState::Opening;
            const std::vector<unsigned char> bytes = box.Drain();
            EXPECT_TRUE(!waiting || bytes.empty()) << "a byte during the wait";
            return !waiting;
        },
        waitMs));
    EXPECT_EQ(Property("State").toString(), "playing");
    EXPECT_GE(box.WaitFor(2, waitMs).size(), 2u);
    EXPECT_TRUE(log.stopped.isEmpty());
    ExpectDone(Call("ClosePort"));
}

// The automatic open a second after start leaves a port a script opened first.
TEST_F(RemoteControlBus, AutomaticOpenLeavesTheScriptsPort)
{
    FifoSink sink;
    PortMapping lpt2(2, sink.Path());
    ShowMain();
    // If the timer had already run, the script would come second and the test would show nothing.
    ASSERT_TRUE(frmMain->tmrStartup->isActive());
    ExpectDone(Call("OpenPort", {QString("LPT2")}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    ExpectDone(Call("Start"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !frmMain->tmrStartup->isActive(); }, waitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(Property("Port").toString(), "LPT2");
    EXPECT_EQ(Property("State").toString(), "playing");
    // Three more bytes than now must come, which shows that the run still goes on at the script's
    // port after the timer has fired.
    const std::size_t before = sink.WaitFor(0, 0).size();
    EXPECT_GT(sink.WaitFor(before + 3, waitMs).size(), before + 2);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
    ExpectDone(Call("ClosePort"));
}

// Closing the port ends the run with "port closed", whatever the safe state;
// a later open plays nothing until a Start; a restart ends no run.
TEST_F(RemoteControlBus, CloseEndsTheRunAndARestartIsNoEnd)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    // With Leave no safe byte is written at the close, so the byte count taken after it can be
    // compared exactly.
    ASSERT_EQ(frmMain->settings.safeState, SafeState::Leave);
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ExpectDone(Call("SetPattern", {QByteArray("\x01\x02", 2)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    ExpectDone(Call("Start"));
    // Restarts by a script and then by the window's button; a Stopped signal for either would make
    // the list below longer than one.
    ExpectDone(Call("Start"));
    frmMain->btnStartClick(nullptr);
    ASSERT_GE(sink.WaitFor(3, waitMs).size(), 3u);
    ExpectDone(Call("ClosePort"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.stopped.isEmpty(); }, waitMs));
    EXPECT_EQ(log.stopped, QStringList{"port closed"}) << "one end, and none for the restarts";
    EXPECT_EQ(Property("State").toString(), "closed");
    EXPECT_FALSE(Property("Playing").toBool());
    const std::size_t before = sink.WaitFor(0, 0).size();
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    EXPECT_EQ(frmMain->player.TimerId(), 0u);
    EXPECT_EQ(sink.WaitFor(0, 0).size(), before);
    ExpectDone(Call("ClosePort"));
}

// A safe byte that fails when the port closes is said on every path: the
// script's error, the window's box, and a log line even with events off.
TEST_F(RemoteControlBus, FailedSafeByteOnCloseIsReportedToEveryDoor)
{
    // /dev/full opens like any file but refuses each write with ENOSPC, so the open succeeds and
    // the safe byte at the close is the one that fails.
    PortMapping full(2, "/dev/full");
    frmMain->settings.safeState = SafeState::AllLow;
    ASSERT_FALSE(frmMain->settings.logEvents);
    std::vector<std::string> lines;
    // onLine refers to lines, a local, so it is taken off again before the test ends.
    CSingleton<CLog>::Instance()->onLine = [&](const char *line) { lines.emplace_back(line); };
    ExpectDone(Call("OpenPort", {QString("LPT2")}));
    const QDBusMessage closed = Call("ClosePort");
    EXPECT_EQ(closed.errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    EXPECT_TRUE(closed.errorMessage().contains(QString::fromStdString(Rig::SystemErrorText(ENOSPC))))
        << closed.errorMessage().toStdString();
    EXPECT_FALSE(Property("PortOpen").toBool());

    frmMain->cbLpt->setCurrentIndex(frmMain->cbLpt->FindName("LPT2"));
    frmMain->btnOpenClick(nullptr);
    ASSERT_TRUE(recorder.boxes.empty());
    frmMain->btnCloseClick(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, waitMs));
    CSingleton<CLog>::Instance()->onLine = nullptr;
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes.front().caption, "Write error");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string &line) { return line.find("Safe state not set") != std::string::npos; }),
        2);
}

TEST_F(RemoteControlBus, SaveOverAnotherProgramsChangeIsRefusedWithoutAQuestion)
{
    int questions = 0;
    // The comma counts the question and then answers with button 0, so a question asked by mistake
    // could not block the test.
    SetQuestionHook([&](const QString &, const QString &, const QStringList &) { return ++questions, 0; });
    ScratchFolder folder;
    const std::string path = folder.Path() + "/rig.qpat";
    ExpectDone(Call("SavePattern", {QString::fromStdString(path)}));
    EXPECT_EQ(Property("PatternFile").toString().toStdString(), path);
    EXPECT_FALSE(Property("Modified").toBool());
    // Another program writes the file, with another time stamp.
    std::ofstream(path) << "Quenlow pattern 1\nperiod 500\n11111111\n";
    // The same path was saved without complaint a moment ago, so only the change in between can be
    // the reason for the refusal.
    const QDBusMessage reply = Call("SavePattern", {QString::fromStdString(path)});
    SetQuestionHook(nullptr);
    EXPECT_EQ(reply.errorName(), "org.quenlow.Quenlow1.Error.FileChanged");
    EXPECT_EQ(questions, 0);
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Quenlow pattern 1\nperiod 500\n11111111\n");
}

// The exported run holds the bytes that reached the port, in order, one row
// per step; a file that cannot be written is refused with the system's words
// and leaves nothing behind.
TEST_F(RemoteControlBus, ExportWritesTheStepsThatReachedThePort)
{
    FifoSink sink;
    PortMapping mapping(1, sink.Path());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ExpectDone(Call("SetPattern", {QByteArray("\x11\x22\x33\x44", 4)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(2u)}));
    ExpectDone(Call("Start"));
    sink.WaitFor(20, waitMs);
    ExpectDone(Call("Stop"));
    sink.Drain();
    const std::vector<unsigned char> arrived = sink.WaitFor(0, 0);

    ScratchFolder folder;
    const std::string path = folder.Path() + "/run.csv";
    ExpectDone(Call("Export", {QString::fromStdString(path)}));
    std::ifstream file(path);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line, "step,due_ns,written_ns,byte,outcome");
    std::vector<unsigned char> exported;
    while (std::getline(file, line)) {
        const QStringList fields = QString::fromStdString(line).split(',');
        ASSERT_EQ(fields.size(), 5) << line;
        if (fields[4] == "written")
            exported.push_back(static_cast<unsigned char>(fields[3].toUInt()));
        else
            EXPECT_EQ(fields[4], "skipped") << line;
    }
    EXPECT_EQ(exported, arrived);

    const QDBusMessage refused = Call("Export", {QString::fromStdString(folder.Path() + "/missing/run.vcd")});
    EXPECT_EQ(refused.errorName(), "org.quenlow.Quenlow1.Error.ExportFailed");
    EXPECT_TRUE(refused.errorMessage().contains("/missing/run.vcd")) << refused.errorMessage().toStdString();
    Call("ClosePort");
}

// A pulse is answered once it has ended, its byte and the rest byte then at
// the port; a second one meanwhile is refused, not held; a Stop cuts one
// short, and its caller hears so; a failed write is the pulse's error.
TEST_F(RemoteControlBus, PulseIsAnsweredOnceItsRestByteIsOut)
{
    frmMain->settings.pulseRest = 0x0F;
    FifoSink sink;
    PortMapping mapping(1, sink.Path());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    const auto pulse = [&](unsigned widthMs) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Pulse");
        message.setArguments({QVariant::fromValue(uchar{0x5A}), QVariant::fromValue(widthMs)});
        return client->asyncCall(message);
    };

    QDBusPendingCall first = pulse(20);
    QDBusPendingCall second = pulse(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, waitMs));
    EXPECT_EQ(first.reply().type(), QDBusMessage::ReplyMessage) << first.reply().errorMessage().toStdString();
    EXPECT_EQ(sink.Drain(), (std::vector<unsigned char>{0x5A, 0x0F})) << "both bytes out when it is answered";
    EXPECT_EQ(second.reply().errorName(), "org.quenlow.Quenlow1.Error.Pulsing");
    EXPECT_TRUE(second.reply().errorMessage().contains("refused, not held"))
        << second.reply().errorMessage().toStdString();

    QDBusPendingCall cut = pulse(5000);
    ASSERT_EQ(sink.WaitFor(3, waitMs).back(), 0x5A);
    ExpectDone(Call("Stop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cut.isFinished(); }, waitMs));
    EXPECT_EQ(cut.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    EXPECT_TRUE(cut.reply().errorMessage().contains(QString::fromStdString(Rig::SystemErrorText(ECANCELED))))
        << cut.reply().errorMessage().toStdString();
    EXPECT_TRUE(sink.Drain().empty()) << "no rest byte after the Stop";

    PortMapping full(2, "/dev/full");
    ExpectDone(Call("OpenPort", {QString("LPT2")}));
    QDBusPendingCall failed = pulse(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, waitMs));
    EXPECT_EQ(failed.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    EXPECT_TRUE(failed.reply().errorMessage().contains(QString::fromStdString(Rig::SystemErrorText(ENOSPC))));
    Call("ClosePort");
}

// On a crystal-timed port the chip's clock times a pulse: the value for the
// width's whole steps, then the rest byte held; a pulse shorter than a step
// is refused, and a failing stream answers the pulse, not a box.
TEST_F(RemoteControlBus, APulseOnACrystalTimedPortLastsWholeStepsOfItsClock)
{
    frmMain->settings.pulseRest = 0x0F;
    FtdiInterface chip;
    chip.chip = FtdiChip::FT232H;
    chip.serial = "QL000010";
    chip.crystalTimed = true;
    const QString name = QString::fromStdString(CrystalDeviceLabel(chip));
    std::vector<std::unique_ptr<ModelChipPort>> models;
    frmMain->rig.makeCrystalPort = [&models] {
        models.push_back(std::make_unique<ModelChipPort>());
        ModelChipPort *model = models.back().get();
        return std::make_unique<BorrowedChip>(*model);
    };
    frmMain->cbLpt->listCrystal = [chip] { return std::vector<FtdiInterface>{chip}; };
    const auto pulse = [&](unsigned widthMs) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Pulse");
        message.setArguments({QVariant::fromValue(uchar{0x5A}), QVariant::fromValue(widthMs)});
        return client->asyncCall(message);
    };

    frmMain->edStepPeriod->setText("5 ms");
    ExpectDone(Call("OpenPort", {name}));
    const QDBusMessage shorter = Call("Pulse", {QVariant::fromValue(uchar{0x5A}), QVariant::fromValue(2u)});
    EXPECT_EQ(shorter.errorName(), "org.quenlow.Quenlow1.Error.BadWidth");
    EXPECT_TRUE(shorter.errorMessage().contains("a pulse lasts whole steps")) << shorter.errorMessage().toStdString();
    ExpectDone(Call("ClosePort"));

    frmMain->edStepPeriod->setText("100 us");
    ExpectDone(Call("OpenPort", {name}));
    ModelChipPort &model = *models.back();
    QDBusPendingCall sent = pulse(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.isFinished(); }, waitMs));
    EXPECT_EQ(sent.reply().type(), QDBusMessage::ReplyMessage) << sent.reply().errorMessage().toStdString();
    // Answered with the rest byte on the pins, after 50 steps of 100 µs.
    std::vector<std::uint8_t> pins = model.PinBytes();
    const auto first = std::find(pins.begin(), pins.end(), 0x5A);
    ASSERT_NE(first, pins.end());
    const auto rest = std::find(first, pins.end(), 0x0F);
    EXPECT_EQ(rest - first, 50);
    ASSERT_NE(rest, pins.end());
    EXPECT_TRUE(std::all_of(rest, pins.end(), [](std::uint8_t byte) { return byte == 0x0F; }));
    EXPECT_FALSE(model.Streaming());

    const std::string text = "No such device (it may have been disconnected)";
    QDBusPendingCall failed = pulse(5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.Position() >= 5; }, waitMs));
    model.FailStream(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, waitMs));
    EXPECT_EQ(failed.reply().errorName(), "org.quenlow.Quenlow1.Error.WriteFailed");
    EXPECT_TRUE(failed.reply().errorMessage().contains(QString::fromStdString(text)))
        << failed.reply().errorMessage().toStdString();
    EXPECT_FALSE(model.Streaming());
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
    ExpectDone(Call("ClosePort"));
}

// A pulse asked for while the pattern plays is refused at once, and neither
// its byte nor its rest byte lands between the steps.
TEST_F(RemoteControlBus, PulseIsRefusedWhilePlayingAndNoneOfItReachesThePort)
{
    frmMain->settings.pulseRest = 0x3C;
    FifoSink sink;
    PortMapping mapping(1, sink.Path());
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ExpectDone(Call("SetPattern", {QByteArray("\x01\x02\x03", 3)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    ExpectDone(Call("Start"));
    ASSERT_GE(sink.WaitFor(3, waitMs).size(), 3u);

    const QDBusMessage refused = Call("Pulse", {QVariant::fromValue(uchar{0xC3}), QVariant::fromValue(20u)});
    EXPECT_EQ(refused.errorName(), "org.quenlow.Quenlow1.Error.Playing");
    EXPECT_TRUE(refused.errorMessage().contains("a pulse is sent only while it is stopped"))
        << refused.errorMessage().toStdString();
    // Ten steps more, past the width, so the rest byte would have followed had the pulse started.
    const std::size_t before = sink.WaitFor(0, 0).size();
    ASSERT_GE(sink.WaitFor(before + 10, waitMs).size(), before + 10);
    ExpectDone(Call("Stop"));
    sink.Drain();
    const std::vector<unsigned char> arrived = sink.WaitFor(0, 0);
    EXPECT_EQ(std::count(arrived.begin(), arrived.end(), 0xC3), 0);
    EXPECT_EQ(std::count(arrived.begin(), arrived.end(), 0x3C), 0);
    for (const unsigned char byte : arrived)
        EXPECT_TRUE(byte >= 0x01 && byte <= 0x03) << int(byte);
    Call("ClosePort");
}

TEST_F(RemoteControlBus, WriteErrorEndsTheRunWithTheSystemsText)
{
    PortMapping mapping(1, "/dev/full");
    ExpectDone(Call("OpenPort", {QString("LPT1")}));
    ExpectDone(Call("SetPattern", {QByteArray("\x01\x02", 2)}));
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(5u)}));
    // Start succeeds, as the write fails only later; the script learns of it from the Stopped
    // signal and not from this answer.
    ExpectDone(Call("Start"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.stopped.isEmpty(); }, waitMs));
    EXPECT_EQ(log.stopped.front(), QString::fromStdString(Rig::SystemErrorText(ENOSPC)));
    EXPECT_FALSE(Property("Playing").toBool());
    // The window's box is told as Error too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.errors.isEmpty(); }, waitMs));
    EXPECT_TRUE(log.errors.front().startsWith("Write error: "));
    Call("ClosePort");
}

TEST_F(RemoteControlBus, CallsAreAnsweredWhileABoxIsOpen)
{
    // The box's own loop runs while it is open; a call made then is answered then.
    QDBusMessage answered;
    // The nested Call runs the event loop while ShowResult has not returned, which is what an open
    // box does. The reply is kept outside the hook and checked after it.
    SetMessageBoxHook([&](QWidget *, const std::string &, const std::string &, UINT) {
        answered = Call("SetPeriod", {QVariant::fromValue(40u)});
        return IDOK;
    });
    frmMain->ShowResult({RigCode::OpenFailed, "Could not open LPT port", "LPT1: No such file or directory", 2});
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(answered.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Property("Period").toUInt(), 40u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.errors.isEmpty(); }, waitMs));
    EXPECT_TRUE(log.errors.front().startsWith("Could not open LPT port: "));
}

TEST_F(RemoteControlBus, SettingsCheckBoxPutsTheNameOnTheBusAndTakesItOff)
{
    frmMain->remoteFromCommandLine = false;
    frmMain->UpdateRemoteControl();
    // This question goes to the bus daemon, not to the window, so it may block without holding up
    // its own answer.
    const auto onBus = [&] { return client->interface()->isServiceRegistered(RemoteServiceName).value(); };
    ASSERT_FALSE(onBus());
    const auto tickAndApply = [] {
        // Queued before the dialog opens, because the call that shows it returns only when it is
        // closed; the clicks then run inside the dialog's own loop.
        QTimer::singleShot(0, frmSettings, [] {
            frmSettings->pcGeneral->setCurrentIndex(0);
            // The whole text shows on the page.
            QCheckBox *box = frmSettings->chbRemoteControl;
            EXPECT_LE(box->x() + box->sizeHint().width(), box->parentWidget()->width());
            EXPECT_GE(box->width(), box->sizeHint().width());
            QTest::mouseClick(frmSettings->chbRemoteControl, Qt::LeftButton);
            QTest::mouseClick(frmSettings->btnApply, Qt::LeftButton);
        });
        frmMain->actShowSettingsExecute(nullptr);
    };
    EXPECT_EQ(frmSettings->chbRemoteControl->text(), "Let other programs on this desktop control Quenlow");
    tickAndApply();
    EXPECT_TRUE(frmMain->settings.remoteControl);
    EXPECT_TRUE(onBus());
    tickAndApply();
    EXPECT_FALSE(frmMain->settings.remoteControl);
    EXPECT_FALSE(onBus());
}

// A second copy asked for remote control waits in the bus's queue, shows so
// in its window, and takes the name, and the calls, when the first lets it go.
TEST_F(RemoteControlBus, TakenNameIsWaitedForInTheQueueAndTakenWhenFree)
{
    ShowMain();
    frmMain->remoteFromCommandLine = false;
    frmMain->UpdateRemoteControl();
    EXPECT_FALSE(frmMain->remote->Enabled());
    EXPECT_FALSE(client->interface()->isServiceRegistered(RemoteServiceName));
    // The name must be free before the client can take it, so the window gave it up above. From
    // here the client plays the first copy.
    ASSERT_TRUE(client->registerService(RemoteServiceName));
    std::vector<std::string> lines;
    CSingleton<CLog>::Instance()->onLine = [&](const char *line) { lines.emplace_back(line); };
    frmMain->remoteFromCommandLine = true;
    frmMain->UpdateRemoteControl();
    EXPECT_FALSE(frmMain->remote->Enabled());
    EXPECT_TRUE(frmMain->remote->Queued());
    // A repeated update while queued must not log the wait a second time: lines still holds one
    // entry.
    frmMain->UpdateRemoteControl(); // the settings dialog closed again
    // Found by its name, as an assistive tool finds it.
    const auto *queued = frmMain->findChild<QLabel *>("lblRemote");
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->isVisible());
    EXPECT_EQ(queued->accessibleName(), "Remote: queued");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Remote control waits: the name org.quenlow.Quenlow is held by another program"),
              std::string::npos)
        << lines[0];

    client->unregisterService(RemoteServiceName);
    // The bus hands the name to the next in its queue; the window hears of it through its event
    // loop, so the test waits.
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->remote->Enabled(); }, waitMs));
    CSingleton<CLog>::Instance()->onLine = nullptr;
    EXPECT_FALSE(queued->isVisible());
    // Call and Property address the service by name, so an answer here shows that the name now
    // leads to the window.
    EXPECT_EQ(Property("State").toString(), "closed");
    ExpectDone(Call("SetPeriod", {QVariant::fromValue(30u)}));
}

} // namespace

#include "RemoteControl_test.moc"
