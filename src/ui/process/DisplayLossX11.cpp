#include "ui/process/DisplayLoss.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <utility>

namespace {

// Qt calls the handler on whichever thread has something to say, while the
// watch is made and ended on the GUI thread: the handler that was there before
// is handed over through an atomic, and `whenLost` is touched on the GUI
// thread only.
std::function<void()> whenLost;
std::atomic<QtMessageHandler> previousHandler = nullptr;

bool ConnectionBroken()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

void OnMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
    else
        qt_message_output(type, context, message);
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread() || !whenLost || !ConnectionBroken())
        return;
    // Once: what it runs may warn again.
    const std::function<void()> onLost = std::exchange(whenLost, nullptr);
    onLost();
}

} // namespace

DisplayLossWatch::DisplayLossWatch(std::function<void()> onLost)
{
    whenLost = std::move(onLost);
    previousHandler = qInstallMessageHandler(OnMessage);
}

DisplayLossWatch::~DisplayLossWatch()
{
    // Left in place: a message still on its way through OnMessage goes on to it.
    qInstallMessageHandler(previousHandler.load());
    whenLost = nullptr;
}
