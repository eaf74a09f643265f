#include "ui/process/StopRequests.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

// A Windows program is asked to end through its windows (WM_CLOSE) and the end
// of the session (WM_QUERYENDSESSION), which Qt hands on as a commit-data
// request; there are no signals to catch.
StopRequests::StopRequests(std::function<void()> stop, std::function<void()> commitData)
    : onStop(std::move(stop)), onCommitData(std::move(commitData))
{
#ifndef QT_NO_SESSIONMANAGER
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
            if (onCommitData)
                onCommitData();
        });
    active = true;
#endif
}

StopRequests::~StopRequests() = default;

void StopRequests::Drain() {}
