// The ways the system asks a desktop program to end: SIGTERM (kill, shutdown),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal or the session
// closing) reach `onStop`, and the session manager's request to keep the work
// before the session ends (commit data) reaches `onCommitData`; both on the GUI
// thread, from the event loop, so the program can close as the user would.
// A commit-data request is no end: another program may still cancel the
// logout. When the session does end, Qt closes the windows itself (the
// session manager's "die" on X11, WM_ENDSESSION on Windows); a cancelled end
// (WM_ENDSESSION with FALSE) closes nothing.
//
// A signal handler may only do async-signal-safe work: it writes one byte to a
// pipe that a socket notifier reads on the GUI thread. While a StopRequests
// lives, these three signals no longer end the process by themselves; its
// destructor puts the former handlers back. One at a time per process.
// On Windows there are no such signals; the system asks a program's windows
// to close, which they do as the user would.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

class StopRequests : public QObject
{
public:
    StopRequests(std::function<void()> onStop, std::function<void()> onCommitData);
    ~StopRequests() override;
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

    // False when the pipe or the handlers could not be set up; signals then end
    // the process as before (a commit-data request still arrives).
    bool Active() const { return active; }

private:
    void Drain();

    std::function<void()> onStop;
    std::function<void()> onCommitData;
    bool active = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
