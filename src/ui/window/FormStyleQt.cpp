#include "ui/window/FormStyle.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t InternAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The root window of the screen the window is on.
xcb_window_t RootOf(xcb_connection_t *connection, xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Asks the window manager to add or remove the "above" state of a mapped window.
void SendAboveState(xcb_connection_t *connection, xcb_window_t window, bool above)
{
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t aboveAtom = InternAtom(connection, "_NET_WM_STATE_ABOVE");
    const xcb_window_t root = RootOf(connection, window);
    if (state == XCB_ATOM_NONE || aboveAtom == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = above ? 1 : 0; // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
    message.data.data32[1] = aboveAtom;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1; // from a normal application
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

xcb_connection_t *X11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop)
{
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;

    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    // setWindowFlags would re-create and re-show the native window; these only record the flag.
    window->overrideWindowFlags(flags);
    QWindow *native = window->windowHandle();
    if (native)
        native->setFlags(flags);

    if (!native || !window->isVisible())
        return;
    if (xcb_connection_t *connection = X11Connection())
        SendAboveState(connection, static_cast<xcb_window_t>(native->winId()), stayOnTop);
}
