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

#include <QComboBox>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QTimer>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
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

// The object on the bus. Every slot is a method, every property a read-only
// property of the interface.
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
    explicit QuenlowBusObject(TfrmMain &window) : window(window), rig(window.rig)
    {
        poll.setInterval(propertyPollMs);
        turn.setSingleShot(true);
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, this, &QuenlowBusObject::RunNext);
        connect(&poll, &QTimer::timeout, this, &QuenlowBusObject::SendChangedProperties);
        connect(&rig, &Rig::StateChanged, this, &QuenlowBusObject::SendChangedProperties);
        // Sent at once, before the call that ended the run is answered and
        // before any later question: a client that sees Playing go false and
        // asks finds Stopped, with its reason, already on its way.
        connect(&rig, &Rig::RunEnded, this, [this](const QString &reason) {
            SendChangedProperties();
            emit Stopped(reason);
        });
    }

    void Begin()
    {
        sent = Snapshot();
        poll.start();
    }
    void End() { poll.stop(); }

    QString Port() const { return QString::fromLocal8Bit(window.cbLpt->CurrentName().c_str()); }
    bool PortOpen() const { return rig.Port() != PortState::Closed; }
    bool Playing() const { return rig.Playing() == PlayerState::Playing; }
    QString State() const { return rig.State(); }
    int Position() const { return window.player.CurrentPosition(); }
    uint Period() const
    {
        return static_cast<uint>(std::max(0, StrToIntDef(window.edStepPeriod->text().toStdString(), 500)));
    }
    uint Rows() const
    {
        return static_cast<uint>(
            window.patternStore.Read([](const std::vector<std::uint8_t> &bytes) { return bytes.size(); }));
    }
    QString PatternFile() const { return QString::fromLocal8Bit(rig.document.FileName().c_str()); }
    bool Modified() const { return window.PatternModified(); }
    QVariantMap Timing() const
    {
        QVariantMap map;
        if (const auto figures = window.player.Timing()) {
            map["Policy"] = QString(PolicyName(figures->policy.load()));
            map["Priority"] = figures->priority.load();
            map["Steps"] = static_cast<qulonglong>(figures->steps.load());
            map["SkippedDeadlines"] = static_cast<qulonglong>(figures->skipped.load());
            map["WorstLatenessMs"] = static_cast<double>(figures->worstLatenessNs.load()) / 1e6;
        }
        return map;
    }

    void BoxShown(const std::string &caption, const std::string &text)
    {
        emit Error(QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str()));
    }

public slots:
    void OpenPort(const QString &name)
    {
        Queue([this, name] {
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
        });
    }

    void ClosePort()
    {
        Queue([this] { rig.ClosePort(Door::Script, AnswerLater()); });
    }

    void LoadPattern(const QString &path)
    {
        Queue([this, path] {
            if (Answer(rig.MayReplaceDocument(Door::Script, false)))
                Answer(window.LoadPatternFile(LocalPath(path), Door::Script));
        });
    }

    void SavePattern(const QString &path)
    {
        Queue([this, path] {
            if (Answer(rig.MayChangeDocument(Door::Script)))
                Answer(window.StorePatternFile(LocalPath(path), Door::Script));
        });
    }

    void SetPattern(const QByteArray &bytes)
    {
        Queue([this, bytes] {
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
        });
    }

    void SetPeriod(uint ms)
    {
        Queue([this, ms] {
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
        });
    }

    void DiscardChanges()
    {
        Queue([this] {
            if (Answer(rig.MayChangeDocument(Door::Script)))
                rig.DiscardPersonsWork();
        });
    }

    void Start()
    {
        Queue([this] {
            if (!PortOpen()) {
                Refuse("PortClosed", "No port is open: open one first.");
                return;
            }
            const std::int32_t period = StrToIntDef(window.edStepPeriod->text().toStdString(), 500);
            Answer(rig.Start(period, Door::Script));
        });
    }

    void Stop()
    {
        Queue([this] { rig.Stop(Door::Script, AnswerLater()); });
    }

    // Answered once the byte is written: the window never waits on the port.
    void WriteByte(uchar value)
    {
        Queue([this, value] { rig.WriteByte(value, Door::Script, AnswerLater()); });
    }

signals:
    void Stopped(const QString &reason);
    void Error(const QString &caption, const QString &text);

private:
    QVariantMap Snapshot() const
    {
        QVariantMap timing = Timing();
        // Steps change at the step rate, like Position: read when wanted.
        timing.remove("Steps");
        return {{"Port", Port()},
                {"PortOpen", PortOpen()},
                {"State", State()},
                {"Playing", Playing()},
                {"Period", Period()},
                {"Rows", Rows()},
                {"PatternFile", PatternFile()},
                {"Modified", Modified()},
                {"Timing", QVariant(timing)}};
    }

    void SendChangedProperties()
    {
        const QVariantMap now = Snapshot();
        QVariantMap changed;
        for (auto it = now.begin(); it != now.end(); ++it)
            if (sent.value(it.key()) != it.value())
                changed[it.key()] = it.key() == "Timing" ? QVariant(Timing()) : it.value();
        sent = now;
        if (changed.isEmpty())
            return;
        QDBusMessage signal =
            QDBusMessage::createSignal(RemoteObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString(RemoteInterfaceName) << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    }

    // For a result that comes on a later turn (a byte written on the rig's
    // writer thread): the call is answered then. Holds nothing of this object.
    Rig::Done AnswerLater()
    {
        current->answered = true;
        return [call = *current](const RigResult &result) mutable {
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

    // Calls are answered in the order they came, one per turn of the window's
    // loop: a queue of million-row patterns never holds the window, nor
    // another client's question, for more than one of them.
    struct PendingCall
    {
        QDBusMessage message;
        QDBusConnection connection;
        bool answered = false;
    };
    template <typename Body>
    void Queue(Body body)
    {
        if (!calledFromDBus())
            return;
        setDelayedReply(true);
        queue.push_back({PendingCall{message(), connection()}, std::function<void()>(std::move(body))});
        if (!turn.isActive())
            turn.start();
    }

    void RunNext()
    {
        if (queue.empty())
            return;
        auto [call, body] = std::move(queue.front());
        queue.pop_front();
        current = std::move(call);
        body();
        if (!current->answered)
            current->connection.send(current->message.createReply());
        current.reset();
        if (!queue.empty())
            turn.start();
    }

    TfrmMain &window;
    Rig &rig;
    QTimer poll;
    QTimer turn;
    std::deque<std::pair<PendingCall, std::function<void()>>> queue;
    std::optional<PendingCall> current;
    QVariantMap sent;
};

struct RemoteControl::Impl
{
    explicit Impl(TfrmMain &window) : object(window) {}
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
        object.Begin();
        SetMessageBoxListener([object = &object](const std::string &caption, const std::string &text) {
            object->BoxShown(caption, text);
        });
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
        impl->object.End();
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
    if (!bus.registerObject(RemoteObjectPath, &impl->object,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        impl->LogFailureOnce(std::string("the object ") + RemoteObjectPath + " could not be registered");
        return false;
    }
    // Connected before the request, so an acquisition cannot slip past.
    impl->acquired = QObject::connect(bus.interface(), &QDBusConnectionInterface::serviceRegistered, &impl->object,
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
