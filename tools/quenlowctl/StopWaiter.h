// Waits on the bus until a running Quenlow's run ends: its Stopped signal, or
// its State (or Playing) saying that no run is in progress; at once when none
// is. Quenlow leaving the bus, or a time limit, ends the wait too.
#pragma once

#include "QuenlowBus.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <optional>

class StopWaiter : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Stopped,      // Reason() holds why
        NotPlaying,   // no run, or it ended without a Stopped that said why
        Closed,       // Quenlow left the bus during the run
        StillPlaying, // the time limit passed first
        Failed,       // a call failed: Failure() holds its reply
    };

    explicit StopWaiter(const QuenlowBus &bus) : bus(bus) {}
    // Runs the event loop until one of the outcomes; no limit when empty.
    Outcome Run(std::optional<std::chrono::milliseconds> limit);
    QString Reason() const { return reason; }
    QDBusMessage Failure() const { return failure; }

private slots:
    void Stopped(const QString &why);
    void PropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    // Reads the properties and ends the wait when no run is in progress.
    void Check();
    void Finish(Outcome outcome);

    const QuenlowBus &bus;
    bool answered = false; // Quenlow has answered once: a failure after that means it has left
    bool finished = false;
    Outcome outcome = Outcome::NotPlaying;
    QString reason;
    QDBusMessage failure;
};
