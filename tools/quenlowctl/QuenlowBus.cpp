#include "QuenlowBus.h"

#include "ExitStatus.h"
#include "common/BusNames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QLocale>
#include <cstdio>

QDBusMessage QuenlowBus::Call(const QString &method, const QVariantList &arguments) const
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, RemoteInterfaceName, method);
    call.setArguments(arguments);
    return Send(call);
}

QDBusMessage QuenlowBus::Properties() const
{
    return Send(
        QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath, "org.freedesktop.DBus.Properties", "GetAll")
        << QString(RemoteInterfaceName));
}

QDBusMessage QuenlowBus::Send(const QDBusMessage &call) const
{
    return QDBusConnection::sessionBus().call(call, QDBus::Block, static_cast<int>(timeout.count()));
}

QuenlowBus::Failure QuenlowBus::Classify(const QDBusMessage &reply) const
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Failure::None;
    const QString name = reply.errorName();
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected" || name == "org.freedesktop.DBus.Error.NoServer")
        return Failure::Absent;
    const QDBusError::ErrorType type = QDBusError(reply).type();
    if (type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut) {
        // The bus says NoReply too when Quenlow left it with the call unanswered.
        const QDBusReply<bool> owned =
            QDBusConnection::sessionBus().interface()->isServiceRegistered(RemoteServiceName);
        return owned.isValid() && !owned.value() ? Failure::Absent : Failure::NoAnswer;
    }
    return Failure::Refused;
}

int QuenlowBus::Report(const QDBusMessage &reply) const
{
    switch (Classify(reply)) {
    case Failure::None:
        return exitDone;
    case Failure::Absent:
        return NoQuenlow(reply.errorMessage());
    case Failure::NoAnswer:
        std::fprintf(stderr, "quenlowctl: Quenlow did not answer within %s s; it may be busy.\n",
                     qPrintable(Seconds(timeout)));
        return exitNoAnswer;
    case Failure::Refused:
        break;
    }
    std::fprintf(stderr, "quenlowctl: %s\n", qPrintable(reply.errorMessage()));
    return exitRefused;
}

int QuenlowBus::NoQuenlow(const QString &detail)
{
    std::fprintf(stderr,
                 "quenlowctl: no running Quenlow lets other programs control it (%s).\n"
                 "Turn on \"Let other programs on this desktop control Quenlow\" in its settings, "
                 "or start it with --remote.\n",
                 qPrintable(detail));
    return exitNoQuenlow;
}

QString QuenlowBus::Seconds(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000, 'f', QLocale::FloatingPointShortest);
}
