#include "app/RemoteControl.h"

#include "app/FileNames.h"
#include "app/FormMain.h"
#include "common/IntegerText.h"
#include "log/Log.h"
#include "pattern/PatternFile.h"
#include "pattern/RowsCount.h"
#include "platform/timer/MmTimer.h"
#include "ui/errors/MessageBox.h"
#include "ui/port/PortListBox.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// How often the properties are compared with those last sent.
constexpr int propertyPollMs = 100;

QString ErrorName(const char *name)
{
    return QString(RemoteErrorPrefix) + name;
}

// The interface's error for each result; the names scripts already match stay.
const char *ErrorNameOf(RigCode code)
{
    switch (code) {
    case RigCode::Done:
        break;
    case RigCode::NoSuchPort:
        return "NoSuchPort";
    case RigCode::OpenFailed:
    case RigCode::CommStateFailed:
    case RigCode::TimeoutsFailed:
        return "OpenFailed";
    case RigCode::PortClosed:
        return "PortClosed";
    case RigCode::OpenWait:
        return "OpenWait";
    case RigCode::Playing:
        return "Playing";
    case RigCode::StartFailed:
        return "StartFailed";
    case RigCode::WriteFailed:
    case RigCode::SafeStateFailed:
        return "WriteFailed";
    case RigCode::Asking:
        return "Asking";
    case RigCode::UnsavedWork:
        return "UnsavedWork";
    case RigCode::BadPattern:
        return "BadPattern";
    case RigCode::BadPeriod:
        return "BadPeriod";
    case RigCode::LoadFailed:
        return "LoadFailed";
    case RigCode::SaveFailed:
        return "SaveFailed";
    case RigCode::FileChanged:
        return "FileChanged";
    }
    return "Failed";
}

const char *PolicyName(TimerPolicy policy)
{
    switch (policy) {
    case TimerPolicy::Fifo:
        return "fifo";
    case TimerPolicy::RoundRobin:
        return "rr";
    case TimerPolicy::Normal:
        return "normal";
    case TimerPolicy::Pending:
        break;
    }
    return "pending";
}

} // namespace

// What another client's Get reads. The window's thread keeps it current (at
// every idle turn of its loop, and before each answer), and the bus object
// reads it on its own thread, so a question is never held by a busy window.
class PublishedProperties
{
public:
    void Set(QVariantMap now, std::shared_ptr<const TimerFigures> nowFigures)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        values = std::move(now);
        figures = std::move(nowFigures);
    }
    QVariant Value(const char *name) const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return values.value(name);
    }
    std::shared_ptr<const TimerFigures> Figures() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return figures;
    }

private:
    mutable std::mutex mutex;
    QVariantMap values;
    std::shared_ptr<const TimerFigures> figures;
};

namespace {

QVariantMap TimingMap(const TimerFigures *figures)
{
    QVariantMap map;
    if (figures) {
        map["Policy"] = QString(PolicyName(figures->policy.load()));
        map["Priority"] = figures->priority.load();
        map["Steps"] = static_cast<qulonglong>(figures->steps.load());
        map["SkippedDeadlines"] = static_cast<qulonglong>(figures->skipped.load());
        map["WorstLatenessMs"] = static_cast<double>(figures->worstLatenessNs.load()) / 1e6;
    }
    return map;
}

} // namespace

// A call taken off the bus, answered when its turn has come.
struct PendingCall
{
    QDBusMessage message;
    QDBusConnection connection;
    bool answered = false;
};

// The interface's calls on the window's thread: each goes to the rig (the
// window's pattern files for loading and saving) in its turn, and a failed
// result is answered with the error of its code's name.
class BusDoor : public QObject
{
public:
    BusDoor(TfrmMain &window, PublishedProperties &published) : window(window), rig(window.rig), published(published)
    {
        poll.setInterval(propertyPollMs);
        turn.setSingleShot(true);
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, this, &BusDoor::RunNext);
        connect(&poll, &QTimer::timeout, this, &BusDoor::SendChangedProperties);
        connect(&rig, &Rig::StateChanged, this, &BusDoor::SendChangedProperties);
        // Sent at once, before the call that ended the run is answered and
        // before any later question: a client that sees Playing go false and
        // asks finds Stopped, with its reason, already on its way.
        connect(&rig, &Rig::RunEnded, this, [this](const QString &reason) {
            SendChangedProperties();
            SendSignal("Stopped", {reason});
        });
    }

    void Begin()
    {
        sent = Snapshot();
        Publish(sent);
        poll.start();
        idle = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                       [this] { Publish(Snapshot()); });
    }
    void End()
    {
        poll.stop();
        disconnect(idle);
    }

    void BoxShown(const std::string &caption, const std::string &text)
    {
        SendSignal("Error", {QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str())});
    }

    // Calls are answered in the order they came, one per turn of the window's
    // loop: a queue of million-row patterns never holds the window for more
    // than one of them.
    void Queue(PendingCall call, std::function<void()> body)
    {
        queue.emplace_back(std::move(call), std::move(body));
        if (!turn.isActive())
            turn.start();
    }

    void OpenPort(const QString &name)
    {
        window.cbLpt->Refresh();
        const int index = window.cbLpt->FindName(name.toLocal8Bit().toStdString());
        if (index < 0) {
            Refuse("NoSuchPort",
                   QString("There is no port \"%1\": the ports are LPT1 to LPT4 and the serial devices present.")
                       .arg(name));
            return;
        }
        window.cbLpt->setCurrentIndex(index);
        Answer(rig.OpenPort(window.cbLpt->CurrentName(), Door::Script));
    }

    void ClosePort() { rig.ClosePort(Door::Script, AnswerLater()); }

    void LoadPattern(const QString &path)
    {
        if (Answer(rig.MayReplaceDocument(Door::Script, false)))
            Answer(window.LoadPatternFile(LocalPath(path), Door::Script));
    }

    void SavePattern(const QString &path)
    {
        if (Answer(rig.MayChangeDocument(Door::Script)))
            Answer(window.StorePatternFile(LocalPath(path), Door::Script));
    }

    void SetPattern(const QByteArray &bytes)
    {
        if (bytes.isEmpty() || bytes.size() > MaxRowsCount) {
            Refuse("BadPattern",
                   QString("A pattern has 1 to %1 rows; this one has %2.").arg(MaxRowsCount).arg(bytes.size()));
            return;
        }
        if (!Answer(rig.MayReplaceDocument(Door::Script, false)))
            return;
        const std::vector<std::uint8_t> rows(bytes.begin(), bytes.end());
        PatternState after{CompressRows(rows), {}, {}};
        // One undo step, restarting the player from the first row as an opened pattern does.
        Rig::Changing byScript(rig, Door::Script);
        window.document.history.Push(std::make_unique<ReplacePatternStep>(
            window, "Set by a script", window.CapturePattern(true), std::move(after), true));
        SendChangedProperties();
    }

    void SetPeriod(uint ms)
    {
        if (ms < static_cast<uint>(MinStepPeriodMs) || ms > static_cast<uint>(MaxStepPeriodMs)) {
            Refuse("BadPeriod",
                   QString("The step period must be %1 to %2 ms.").arg(MinStepPeriodMs).arg(MaxStepPeriodMs));
            return;
        }
        if (!Answer(rig.MayChangeDocument(Door::Script)))
            return;
        Rig::Changing byScript(rig, Door::Script);
        window.edStepPeriod->setText(QString::number(ms));
        SendChangedProperties();
    }

    void DiscardChanges()
    {
        if (Answer(rig.MayChangeDocument(Door::Script)))
            rig.DiscardPersonsWork();
    }

    void Start()
    {
        if (rig.Port() == PortState::Closed) {
            Refuse("PortClosed", "No port is open: open one first.");
            return;
        }
        const std::int32_t period = StrToIntDef(window.edStepPeriod->text().toStdString(), 500);
        Answer(rig.Start(period, Door::Script));
    }

    void Stop() { rig.Stop(Door::Script, AnswerLater()); }

    // Answered once the byte is written: the window never waits on the port.
    void WriteByte(uchar value) { rig.WriteByte(value, Door::Script, AnswerLater()); }

private:
    QVariantMap Snapshot() const
    {
        QVariantMap timing = TimingMap(window.player.Timing().get());
        // Steps change at the step rate, like Position: read when wanted.
        timing.remove("Steps");
        const std::size_t rows =
            window.patternStore.Read([](const std::vector<std::uint8_t> &bytes) { return bytes.size(); });
        return {{"Port", QString::fromLocal8Bit(window.cbLpt->CurrentName().c_str())},
                {"PortOpen", rig.Port() != PortState::Closed},
                {"State", rig.State()},
                {"Playing", rig.Playing() == PlayerState::Playing},
                {"Period", static_cast<uint>(std::max(0, StrToIntDef(window.edStepPeriod->text().toStdString(), 500)))},
                {"Rows", static_cast<uint>(rows)},
                {"PatternFile", QString::fromLocal8Bit(rig.document.FileName().c_str())},
                {"Modified", window.PatternModified()},
                {"Timing", QVariant(timing)}};
    }

    void Publish(QVariantMap now) { published.Set(std::move(now), window.player.Timing()); }

    void SendChangedProperties()
    {
        const QVariantMap now = Snapshot();
        Publish(now);
        QVariantMap changed;
        for (auto it = now.begin(); it != now.end(); ++it)
            if (sent.value(it.key()) != it.value())
                changed[it.key()] =
                    it.key() == "Timing" ? QVariant(TimingMap(window.player.Timing().get())) : it.value();
        sent = now;
        if (changed.isEmpty())
            return;
        QDBusMessage signal =
            QDBusMessage::createSignal(RemoteObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString(RemoteInterfaceName) << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }

    // Sent from this thread, in order with the answers it sends.
    static void SendSignal(const char *name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(RemoteObjectPath, RemoteInterfaceName, name);
        signal.setArguments(arguments);
        QDBusConnection::sessionBus().send(signal);
    }

    // For a result that comes on a later turn (a byte written on the rig's
    // writer thread): the call is answered then.
    Rig::Done AnswerLater()
    {
        current->answered = true;
        return [this, call = *current](const RigResult &result) mutable {
            Publish(Snapshot());
            call.connection.send(result.Ok()
                                     ? call.message.createReply()
                                     : call.message.createErrorReply(ErrorName(ErrorNameOf(result.code)),
                                                                     QString::fromLocal8Bit(result.text.c_str())));
        };
    }

    // Answers a failed result with the error of its code's name; true when it succeeded.
    bool Answer(const RigResult &result)
    {
        SendChangedProperties();
        if (result.Ok())
            return true;
        Refuse(ErrorNameOf(result.code), QString::fromLocal8Bit(result.text.c_str()));
        return false;
    }

    void Refuse(const char *name, const QString &text)
    {
        if (!current || current->answered)
            return;
        current->connection.send(current->message.createErrorReply(ErrorName(name), text));
        current->answered = true;
    }

    void RunNext()
    {
        if (queue.empty())
            return;
        auto [call, body] = std::move(queue.front());
        queue.pop_front();
        current = std::move(call);
        body();
        if (!current->answered) {
            Publish(Snapshot());
            current->connection.send(current->message.createReply());
        }
        current.reset();
        if (!queue.empty())
            turn.start();
    }

    TfrmMain &window;
    Rig &rig;
    PublishedProperties &published;
    QTimer poll;
    QTimer turn;
    QMetaObject::Connection idle;
    std::deque<std::pair<PendingCall, std::function<void()>>> queue;
    std::optional<PendingCall> current;
    QVariantMap sent;
};

// The object on the bus, on a thread of its own: it takes each call off the
// bus and hands it to the door on the window's thread, and answers a Get from
// the published properties. Every slot is a method, every property a
// read-only property of the interface.
class QuenlowBusObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenlow.Quenlow1")
    // Position changes at the step rate: read when wanted, never announced.
    Q_CLASSINFO(
        "D-Bus Introspection",
        "  <interface name=\"org.quenlow.Quenlow1\">\n"
        "    <method name=\"OpenPort\"><arg name=\"name\" type=\"s\" direction=\"in\"/></method>\n"
        "    <method name=\"ClosePort\"/>\n"
        "    <method name=\"LoadPattern\"><arg name=\"path\" type=\"s\" direction=\"in\"/></method>\n"
        "    <method name=\"SavePattern\"><arg name=\"path\" type=\"s\" direction=\"in\"/></method>\n"
        "    <method name=\"SetPattern\"><arg name=\"bytes\" type=\"ay\" direction=\"in\"/></method>\n"
        "    <method name=\"SetPeriod\"><arg name=\"ms\" type=\"u\" direction=\"in\"/></method>\n"
        "    <method name=\"Start\"/>\n"
        "    <method name=\"Stop\"/>\n"
        "    <method name=\"WriteByte\"><arg name=\"value\" type=\"y\" direction=\"in\"/></method>\n"
        "    <method name=\"DiscardChanges\"/>\n"
        "    <signal name=\"Stopped\"><arg name=\"reason\" type=\"s\"/></signal>\n"
        "    <signal name=\"Error\"><arg name=\"caption\" type=\"s\"/><arg name=\"text\" type=\"s\"/></signal>\n"
        "    <property name=\"Port\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"PortOpen\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"State\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Playing\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"Position\" type=\"i\" access=\"read\">\n"
        "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
        "    </property>\n"
        "    <property name=\"Period\" type=\"u\" access=\"read\"/>\n"
        "    <property name=\"Rows\" type=\"u\" access=\"read\"/>\n"
        "    <property name=\"PatternFile\" type=\"s\" access=\"read\"/>\n"
        "    <property name=\"Modified\" type=\"b\" access=\"read\"/>\n"
        "    <property name=\"Timing\" type=\"a{sv}\" access=\"read\">\n"
        "      <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"QVariantMap\"/>\n"
        "    </property>\n"
        "  </interface>\n")
    Q_PROPERTY(QString Port READ Port)
    Q_PROPERTY(bool PortOpen READ PortOpen)
    Q_PROPERTY(QString State READ State)
    Q_PROPERTY(bool Playing READ Playing)
    Q_PROPERTY(int Position READ Position)
    Q_PROPERTY(uint Period READ Period)
    Q_PROPERTY(uint Rows READ Rows)
    Q_PROPERTY(QString PatternFile READ PatternFile)
    Q_PROPERTY(bool Modified READ Modified)
    Q_PROPERTY(QVariantMap Timing READ Timing)

public:
    QuenlowBusObject(BusDoor &door, const PublishedProperties &published, const Player &player)
        : door(door), published(published), player(player)
    {}

    QString Port() const { return published.Value("Port").toString(); }
    bool PortOpen() const { return published.Value("PortOpen").toBool(); }
    QString State() const { return published.Value("State").toString(); }
    bool Playing() const { return published.Value("Playing").toBool(); }
    int Position() const { return player.CurrentPosition(); }
    uint Period() const { return published.Value("Period").toUInt(); }
    uint Rows() const { return published.Value("Rows").toUInt(); }
    QString PatternFile() const { return published.Value("PatternFile").toString(); }
    bool Modified() const { return published.Value("Modified").toBool(); }
    QVariantMap Timing() const { return TimingMap(published.Figures().get()); }

public slots:
    void OpenPort(const QString &name)
    {
        Forward([name](BusDoor &door) { door.OpenPort(name); });
    }
    void ClosePort()
    {
        Forward([](BusDoor &door) { door.ClosePort(); });
    }
    void LoadPattern(const QString &path)
    {
        Forward([path](BusDoor &door) { door.LoadPattern(path); });
    }
    void SavePattern(const QString &path)
    {
        Forward([path](BusDoor &door) { door.SavePattern(path); });
    }
    void SetPattern(const QByteArray &bytes)
    {
        Forward([bytes](BusDoor &door) { door.SetPattern(bytes); });
    }
    void SetPeriod(uint ms)
    {
        Forward([ms](BusDoor &door) { door.SetPeriod(ms); });
    }
    void DiscardChanges()
    {
        Forward([](BusDoor &door) { door.DiscardChanges(); });
    }
    void Start()
    {
        Forward([](BusDoor &door) { door.Start(); });
    }
    void Stop()
    {
        Forward([](BusDoor &door) { door.Stop(); });
    }
    void WriteByte(uchar value)
    {
        Forward([value](BusDoor &door) { door.WriteByte(value); });
    }

private:
    // The call is answered on the window's thread, in its turn.
    template <typename Body>
    void Forward(Body body)
    {
        if (!calledFromDBus())
            return;
        setDelayedReply(true);
        QMetaObject::invokeMethod(
            &door,
            [door = &door, call = PendingCall{message(), connection()}, body = std::move(body)]() mutable {
                door->Queue(std::move(call), [door, body = std::move(body)] { body(*door); });
            },
            Qt::QueuedConnection);
    }

    BusDoor &door;
    const PublishedProperties &published;
    const Player &player;
};

struct RemoteControl::Impl
{
    explicit Impl(TfrmMain &window) : door(window, published), object(door, published, window.player)
    {
        object.moveToThread(&busThread);
    }
    ~Impl()
    {
        busThread.quit();
        busThread.wait();
    }
    PublishedProperties published;
    BusDoor door;
    QThread busThread;
    // Lives on busThread, which has ended before it is destroyed.
    QuenlowBusObject object;
    bool enabled = false;
    // Waiting in the bus's queue for the name another program holds.
    bool queued = false;
    bool failureLogged = false;
    QMetaObject::Connection acquired;
    std::function<void()> onChange;

    void LogFailureOnce(const std::string &why)
    {
        if (std::exchange(failureLogged, true))
            return;
        CSingleton<CLog>::Instance()->Write("Remote control is off: %s", why.c_str());
    }

    // The name is ours: calls may come.
    void TakeOver()
    {
        QObject::disconnect(acquired);
        queued = false;
        enabled = true;
        door.Begin();
        SetMessageBoxListener(
            [door = &door](const std::string &caption, const std::string &text) { door->BoxShown(caption, text); });
        CSingleton<CLog>::Instance()->Write("Remote control is on: %s on the session bus", RemoteServiceName);
        if (onChange)
            onChange();
    }
};

bool RemoteControlBuilt()
{
    return true;
}

RemoteControl::RemoteControl(TfrmMain &window) : impl(std::make_unique<Impl>(window)) {}

RemoteControl::~RemoteControl()
{
    impl->onChange = nullptr;
    SetEnabled(false);
}

bool RemoteControl::SetEnabled(bool on)
{
    if (on == (impl->enabled || impl->queued))
        return impl->enabled;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!on) {
        QObject::disconnect(impl->acquired);
        impl->door.End();
        SetMessageBoxListener({});
        // Also gives up a place in the queue.
        bus.unregisterService(RemoteServiceName);
        bus.unregisterObject(RemoteObjectPath);
        impl->enabled = false;
        impl->queued = false;
        if (impl->onChange)
            impl->onChange();
        return false;
    }
    if (!bus.isConnected()) {
        impl->LogFailureOnce("no session bus (" + bus.lastError().message().toStdString() + ")");
        return false;
    }
    if (!impl->busThread.isRunning())
        impl->busThread.start();
    // No signals are exported: the door sends them itself, from the window's
    // thread, in order with its answers.
    if (!bus.registerObject(RemoteObjectPath, &impl->object,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) {
        impl->LogFailureOnce(std::string("the object ") + RemoteObjectPath + " could not be registered");
        return false;
    }
    // Connected before the request, so an acquisition cannot slip past.
    impl->acquired = QObject::connect(bus.interface(), &QDBusConnectionInterface::serviceRegistered, &impl->door,
                                      [impl = impl.get()](const QString &name) {
                                          if (name == RemoteServiceName && impl->queued)
                                              impl->TakeOver();
                                      });
    // A second copy waits in the bus's queue and takes the name when the first lets it go.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        RemoteServiceName, QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        QObject::disconnect(impl->acquired);
        bus.unregisterObject(RemoteObjectPath);
        impl->LogFailureOnce(std::string("the name ") + RemoteServiceName + " could not be requested (" +
                             reply.error().message().toStdString() + ")");
        return false;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceQueued) {
        impl->queued = true;
        if (!std::exchange(impl->failureLogged, true))
            CSingleton<CLog>::Instance()->Write(
                "Remote control waits: the name %s is held by another program (another Quenlow?); this one "
                "takes it when that one lets it go",
                RemoteServiceName);
        if (impl->onChange)
            impl->onChange();
        return false;
    }
    impl->TakeOver();
    return true;
}

bool RemoteControl::Enabled() const
{
    return impl->enabled;
}

bool RemoteControl::Queued() const
{
    return impl->queued;
}

void RemoteControl::SetOnChange(std::function<void()> onChange)
{
    impl->onChange = std::move(onChange);
}

bool RemoteControl::Available()
{
    return true;
}

#include "RemoteControlLinux.moc"
