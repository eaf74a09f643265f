#include "StopWaiter.h"

#include "Names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>

StopWaiter::Outcome StopWaiter::Run(QString &why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QEventLoop loop;
    // Listening before asking, so a stop between the two is not missed.
    QDBusServiceWatcher watcher(QuenlowService, bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { Finish(Outcome::Gone, {}); });
    bus.connect(QuenlowService, QuenlowPath, QuenlowInterface, "Stopped", this, SLOT(Stopped(QString)));
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QuenlowService, QuenlowPath, "org.freedesktop.DBus.Properties", "Get")
                 << QString(QuenlowInterface) << QString("Playing"));
    if (reply.type() == QDBusMessage::ErrorMessage)
        Finish(reply.errorName().startsWith("org.freedesktop.DBus.Error.") ? Outcome::Gone : Outcome::Refused,
               reply.errorMessage());
    else if (!reply.arguments().value(0).value<QDBusVariant>().variant().toBool())
        Finish(Outcome::NotPlaying, {});
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bus.disconnect(QuenlowService, QuenlowPath, QuenlowInterface, "Stopped", this, SLOT(Stopped(QString)));
    why = reason;
    return outcome;
}

void StopWaiter::Stopped(const QString &why)
{
    Finish(Outcome::Stopped, why);
}

void StopWaiter::Finish(Outcome how, const QString &why)
{
    if (finished)
        return;
    finished = true;
    outcome = how;
    reason = why;
}
