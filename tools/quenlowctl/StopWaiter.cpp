#include "StopWaiter.h"

#include "RunState.h"
#include "common/BusNames.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

StopWaiter::Outcome StopWaiter::Run(std::optional<std::chrono::milliseconds> limit)
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    // Listening before asking, so that a stop between the two is not missed.
    QDBusServiceWatcher watcher(RemoteServiceName, connection, QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { Finish(Outcome::Closed); });
    connection.connect(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Stopped", this,
                       SLOT(Stopped(QString)));
    connection.connect(RemoteServiceName, RemoteObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                       this, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    Check();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this] { Finish(Outcome::StillPlaying); });
    if (limit)
        timer.start(*limit);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    connection.disconnect(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, "Stopped", this,
                          SLOT(Stopped(QString)));
    connection.disconnect(RemoteServiceName, RemoteObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                          this, SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
    return outcome;
}

void StopWaiter::Stopped(const QString &why)
{
    reason = why;
    Finish(Outcome::Stopped);
}

void StopWaiter::PropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    if (interface != RemoteInterfaceName)
        return;
    for (const char *name : {"State", "Playing"})
        if (changed.contains(name) || invalidated.contains(name)) {
            Check();
            return;
        }
}

void StopWaiter::Check()
{
    if (finished)
        return;
    const QDBusMessage reply = bus.Properties();
    const QuenlowBus::Failure failed = bus.Classify(reply);
    if (failed == QuenlowBus::Failure::Absent && answered) {
        Finish(Outcome::Closed);
        return;
    }
    if (failed != QuenlowBus::Failure::None) {
        failure = reply;
        Finish(Outcome::Failed);
        return;
    }
    answered = true;
    if (RunInProgress(qdbus_cast<QVariantMap>(reply.arguments().value(0))))
        return;
    // Quenlow sends Stopped, with the reason, beside the change of its
    // properties and before it answers this call. The bus's messages are
    // posted here in the order they came, so a Stopped sent first is waiting
    // already; processEvents() would not deliver it from within this slot.
    QCoreApplication::sendPostedEvents();
    Finish(Outcome::NotPlaying);
}

void StopWaiter::Finish(Outcome how)
{
    if (finished)
        return;
    finished = true;
    outcome = how;
}
