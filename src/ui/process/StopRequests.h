// The ways the system asks a desktop program to end: SIGTERM (kill, shutdown),
// SIGINT (Ctrl+C in a terminal), SIGHUP (the terminal or the session closing)
// and the session manager's end of the session. Each reaches `onStop` on the
// GUI thread, from the event loop, so the program can close as the user would.
//
// A signal handler may only do async-signal-safe work: it writes one byte to a
// pipe that a socket notifier reads on the GUI thread. While a StopRequests
// lives, these three signals no longer end the process by themselves; its
// destructor puts the former handlers back. One at a time per process.
// On Windows only the end of the session reaches `onStop`; the system asks a
// program's windows to close, which they do as the user would.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class StopRequests : public QObject
{
public:
    explicit StopRequests(std::function<void()> onStop);
    ~StopRequests() override;
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

    // False when the pipe or the handlers could not be set up; signals then end
    // the process as before.
    bool Active() const { return active; }

private:
    void Drain();

    std::function<void()> onStop;
    bool active = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
