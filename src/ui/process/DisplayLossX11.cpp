#include "ui/process/DisplayLoss.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <utility>

namespace {

std::function<void()> whenLost;
QtMessageHandler previousHandler = nullptr;

bool ConnectionBroken()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

void OnMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message);
    if (!whenLost || !qGuiApp || QThread::currentThread() != qGuiApp->thread() || !ConnectionBroken())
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
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    whenLost = nullptr;
}
