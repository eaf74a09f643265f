// Calls to the running Quenlow on the session bus, each bounded by the
// command line's time limit, and what a failed call means to a script.
#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <chrono>

class QuenlowBus
{
public:
    // libdbus's own bound, which a call without --timeout would get anyway;
    // given explicitly so that the message about it names the right figure.
    static constexpr std::chrono::milliseconds defaultTimeout{25'000};

    explicit QuenlowBus(std::chrono::milliseconds timeout = defaultTimeout) : timeout(timeout) {}

    QDBusMessage Call(const QString &method, const QVariantList &arguments = {}) const;
    // Every property of the interface, as one a{sv}.
    QDBusMessage Properties() const;

    enum class Failure
    {
        None,
        Refused,  // Quenlow answered with an error
        Absent,   // no owner of the name (any more), or no bus
        NoAnswer, // the name is owned, but no answer came in time
    };
    Failure Classify(const QDBusMessage &reply) const;

    // exitDone for an answer; else tells why on standard error and returns the exit status.
    int Report(const QDBusMessage &reply) const;
    static int NoQuenlow(const QString &detail);
    // "2.5" for 2500 ms.
    static QString Seconds(std::chrono::milliseconds time);

private:
    QDBusMessage Send(const QDBusMessage &call) const;

    std::chrono::milliseconds timeout;
};
