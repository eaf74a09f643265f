/*
 * Turns stop signals into a call on the GUI thread by way of a pipe. The handler writes a byte,
 * the socket notifier wakes the event loop, and Drain empties the pipe before it calls onStop. The
 * pipe's ends and the former handlers are file-wide, since a signal handler is given no object.
 */
#include "ui/process/StopRequests.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array stopSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; the write end is what the handler may touch.
int pipeRead = -1;
volatile sig_atomic_t pipeWrite = -1;
struct sigaction previous[stopSignals.size()];

void OnSignal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &byte, 1);
    errno = savedErrno;
}

} // namespace

StopRequests::StopRequests(std::function<void()> stop, std::function<void()> commitData)
    : onStop(std::move(stop)), onCommitData(std::move(commitData))
{
    // An open pipe belongs to another live instance; this one stays inactive, so its destructor
    // leaves that one's handlers alone.
    if (pipeRead >= 0)
        return;
    int ends[2];
    // Non-blocking, so the handler never waits on a full pipe and Drain's loop ends at an empty
    // one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pipeRead = ends[0];
    pipeWrite = ends[1];

    struct sigaction action
    {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stopSignals.size(); ++i)
        ::sigaction(stopSignals[i], &action, &previous[i]);
    active = true;

    notifier = std::make_unique<QSocketNotifier>(pipeRead, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &StopRequests::Drain);

#ifndef QT_NO_SESSIONMANAGER
    // Logging out: the session manager asks every program to save its work first.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
            if (onCommitData)
                onCommitData();
        });
#endif
}

StopRequests::~StopRequests()
{
    if (!active)
        return;
    // The notifier goes before its descriptor is closed, and the handlers before the pipe they
    // write to.
    notifier.reset();
    for (std::size_t i = 0; i < stopSignals.size(); ++i)
        ::sigaction(stopSignals[i], &previous[i], nullptr);
    ::close(pipeWrite);
    ::close(pipeRead);
    pipeWrite = -1;
    pipeRead = -1;
}

void StopRequests::Drain()
{
    // Three signals that arrive before this runs leave three bytes, but give one call of onStop.
    char bytes[64];
    while (::read(pipeRead, bytes, sizeof bytes) > 0) {
    }
    if (onStop)
        onStop();
}
