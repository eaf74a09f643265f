// Waits on the bus until a running Quenlow stops playing: its Stopped signal,
// or at once when it does not play; the end of Quenlow ends the wait too.
#pragma once

#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

class StopWaiter : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Stopped, // reason holds why
        NotPlaying,
        Gone,    // Quenlow left the bus, or could not be asked
        Refused, // reason holds the error's text
    };
    // Runs the event loop until one of the outcomes.
    Outcome Run(QString &reason);

private slots:
    void Stopped(const QString &why);

private:
    void Finish(Outcome outcome, const QString &why);

    bool finished = false;
    Outcome outcome = Outcome::Gone;
    QString reason;
};
