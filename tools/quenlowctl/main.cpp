// quenlowctl: drives a running Quenlow over the session bus from a shell
// script; the exit statuses are in ExitStatus.h.
#include "CommandLine.h"
#include "ExitStatus.h"
#include "QuenlowBus.h"
#include "StopWaiter.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>

namespace {

QString Shown(const QVariant &value)
{
    // QVariant's own toString() would give "true" or "false" here.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? "yes" : "no";
    return value.toString();
}

int Status(const QuenlowBus &bus)
{
    const QDBusMessage reply = bus.Properties();
    // A failed reply holds no properties, so its status goes back before anything is printed to
    // stdout.
    if (const int status = bus.Report(reply); status != exitDone)
        return status;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    // The list, not the map, sets the order of the lines. Apart from State, a missing property
    // still gets its line, with nothing after the colon: without Port, "Port: ".
    for (const char *name :
         {"Port", "PortOpen", "State", "Playing", "Position", "Period", "Rows", "PatternFile", "Modified"})
        // A Quenlow from before State has none.
        if (properties.contains(name) || qstrcmp(name, "State") != 0)
            std::printf("%s: %s\n", name, qPrintable(Shown(properties.value(name))));
    // Timing is a map within the map and needs its own cast; when absent it casts to an empty map,
    // and the loop prints nothing.
    const QVariantMap timing = qdbus_cast<QVariantMap>(properties.value("Timing"));
    for (auto it = timing.begin(); it != timing.end(); ++it)
        std::printf("Timing.%s: %s\n", qPrintable(it.key()), qPrintable(Shown(it.value())));
    return exitDone;
}

// Only the reason for the stop goes to stdout, so a script can capture it; the other messages go
// to stderr.
int Wait(const QuenlowBus &bus, std::optional<std::chrono::milliseconds> limit)
{
    StopWaiter waiter(bus);
    switch (waiter.Run(limit)) {
    case StopWaiter::Outcome::Stopped:
        std::printf("%s\n", qPrintable(waiter.Reason()));
        return exitDone;
    case StopWaiter::Outcome::NotPlaying:
        return exitDone;
    case StopWaiter::Outcome::Closed:
        std::fprintf(stderr, "quenlowctl: Quenlow closed before playing stopped.\n");
        return exitClosed;
    // Dereferencing limit holds here because Run() starts the timer behind this outcome only when
    // a limit was given.
    case StopWaiter::Outcome::StillPlaying:
        std::fprintf(stderr, "quenlowctl: still playing after %s s.\n", qPrintable(QuenlowBus::Seconds(*limit)));
        return exitStillPlaying;
    case StopWaiter::Outcome::Failed:
        break;
    }
    // Reached only by Failed, the one outcome for which Run() has stored a reply.
    return bus.Report(waiter.Failure());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The words as the system gave them: a file's name is bytes, which
    // QCoreApplication::arguments() would have decoded already.
    const auto read = ReadCommandLine({argv + 1, argv + argc});
    // An int means the command line already settled the exit status, so the bus is never touched;
    // past this point read must hold a Request.
    if (const int *status = std::get_if<int>(&read))
        return *status;
    const Request &request = std::get<Request>(read);

    if (!QDBusConnection::sessionBus().isConnected())
        return QuenlowBus::NoQuenlow("no session bus: " + QDBusConnection::sessionBus().lastError().message());
    // This timeout is separate from request.limit, which bounds the whole wait.
    const QuenlowBus bus(request.timeout.value_or(QuenlowBus::defaultTimeout));
    switch (request.kind) {
    case Request::Kind::Status:
        return Status(bus);
    case Request::Kind::Wait:
        return Wait(bus, request.limit);
    case Request::Kind::Call:
        break;
    }
    return bus.Report(bus.Call(request.method, request.arguments));
}
