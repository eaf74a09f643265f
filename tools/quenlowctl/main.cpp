// quenlowctl: drives a running Quenlow over the session bus from a shell
// script. Exit status 0 when done, 1 when Quenlow refuses (its message on
// standard error), 2 for a command line it does not understand, 3 when no
// running Quenlow lets other programs control it.
#include "Names.h"
#include "NumberText.h"
#include "StopWaiter.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace {

const QString service = QuenlowService;
const QString path = QuenlowPath;
const QString interface = QuenlowInterface;

constexpr int exitRefused = 1;
constexpr int exitUsage = 2;
constexpr int exitNoQuenlow = 3;

const char usage[] = "usage: quenlowctl COMMAND [ARGUMENT]\n"
                     "Drives a running Quenlow that lets other programs control it.\n"
                     "  open PORT     open a port (LPT1 to LPT4)\n"
                     "  close         close the port\n"
                     "  load FILE     load a pattern file (.qpat)\n"
                     "  save FILE     save the pattern to a file\n"
                     "  period MS     set the step period in milliseconds\n"
                     "  start         start playing from the first row\n"
                     "  stop          stop playing\n"
                     "  write BYTE    send one byte now (0-255, 0x5A, 0b01011010); not while playing\n"
                     "  status        print the port, the player and the pattern\n"
                     "  wait          wait until playing stops, and print why it stopped\n"
                     "Exit status: 0 done, 1 refused, 2 bad command line, 3 no Quenlow to control.\n";

int NoQuenlow(const QString &detail)
{
    std::fprintf(stderr,
                 "quenlowctl: no running Quenlow lets other programs control it (%s).\n"
                 "Turn on \"Let other programs on this desktop control Quenlow\" in its settings, "
                 "or start it with --remote.\n",
                 qPrintable(detail));
    return exitNoQuenlow;
}

bool Unreachable(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Disconnected";
}

// 0, or the exit status after telling why.
int Outcome(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return 0;
    if (Unreachable(reply))
        return NoQuenlow(reply.errorMessage());
    std::fprintf(stderr, "quenlowctl: %s\n", qPrintable(reply.errorMessage()));
    return exitRefused;
}

QDBusMessage Call(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QString Shown(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? "yes" : "no";
    return value.toString();
}

int Status()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "GetAll") << interface);
    if (const int status = Outcome(reply); status != 0)
        return status;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    for (const char *name : {"Port", "PortOpen", "Playing", "Position", "Period", "Rows", "PatternFile", "Modified"})
        std::printf("%s: %s\n", name, qPrintable(Shown(properties.value(name))));
    const QVariantMap timing = qdbus_cast<QVariantMap>(properties.value("Timing"));
    for (auto it = timing.begin(); it != timing.end(); ++it)
        std::printf("Timing.%s: %s\n", qPrintable(it.key()), qPrintable(Shown(it.value())));
    return 0;
}

int Wait()
{
    QString reason;
    switch (StopWaiter().Run(reason)) {
    case StopWaiter::Outcome::Stopped:
        std::printf("%s\n", qPrintable(reason));
        return 0;
    case StopWaiter::Outcome::NotPlaying:
        return 0;
    case StopWaiter::Outcome::Refused:
        std::fprintf(stderr, "quenlowctl: %s\n", qPrintable(reason));
        return exitRefused;
    case StopWaiter::Outcome::Gone:
        break;
    }
    return NoQuenlow(reason.isEmpty() ? "it has left the bus" : reason);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty() || arguments.front() == "--help" || arguments.front() == "-h") {
        std::fputs(usage, arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? exitUsage : 0;
    }
    const QString command = arguments.takeFirst();
    const int wanted = QStringList{"open", "load", "save", "period", "write"}.contains(command) ? 1 : 0;
    if (arguments.size() != wanted) {
        std::fprintf(stderr, "quenlowctl: %s takes %s\n%s", qPrintable(command),
                     wanted ? "one argument" : "no argument", usage);
        return exitUsage;
    }
    if (!QDBusConnection::sessionBus().isConnected())
        return NoQuenlow("no session bus: " + QDBusConnection::sessionBus().lastError().message());

    if (command == "open")
        return Outcome(Call("OpenPort", {arguments[0]}));
    if (command == "close")
        return Outcome(Call("ClosePort"));
    // Quenlow runs in a folder of its own: a file is named to it in full.
    if (command == "load")
        return Outcome(Call("LoadPattern", {QFileInfo(arguments[0]).absoluteFilePath()}));
    if (command == "save")
        return Outcome(Call("SavePattern", {QFileInfo(arguments[0]).absoluteFilePath()}));
    if (command == "period") {
        const auto ms = ParseMilliseconds(arguments[0].toStdString());
        if (!ms) {
            std::fprintf(stderr, "quenlowctl: \"%s\" is not a number of milliseconds\n", qPrintable(arguments[0]));
            return exitUsage;
        }
        return Outcome(Call("SetPeriod", {QVariant::fromValue(*ms)}));
    }
    if (command == "start")
        return Outcome(Call("Start"));
    if (command == "stop")
        return Outcome(Call("Stop"));
    if (command == "write") {
        const auto value = ParseByte(arguments[0].toStdString());
        if (!value) {
            std::fprintf(stderr, "quenlowctl: \"%s\" is not a byte (0-255, 0x00-0xFF or 0b00000000-0b11111111)\n",
                         qPrintable(arguments[0]));
            return exitUsage;
        }
        return Outcome(Call("WriteByte", {QVariant::fromValue(static_cast<uchar>(*value))}));
    }
    if (command == "status")
        return Status();
    if (command == "wait")
        return Wait();
    std::fprintf(stderr, "quenlowctl: unknown command %s\n%s", qPrintable(command), usage);
    return exitUsage;
}
