/*
 * Asks for attention through Qt's alert and through the urgency bit of the window's WM_HINTS
 * property. SetUrgency finds the top-level window and the X connection; SetUrgencyHint reads the
 * property, changes the one bit and writes all nine fields back, so that the other hints survive.
 */
#include "ui/window/Attention.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// ICCCM 4.1.2.4: WM_HINTS is nine 32-bit fields, the first the flags.
constexpr std::uint32_t urgencyHint = 1u << 8;
constexpr std::size_t hintsLength = 9;

xcb_connection_t *X11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void SetUrgencyHint(xcb_connection_t *connection, xcb_window_t window, bool urgent)
{
    std::array<std::uint32_t, hintsLength> hints{};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, hintsLength),
            nullptr),
        &std::free);
    // A missing property has format 0 and leaves the hints zero; a shorter one fills only the
    // leading fields.
    if (reply && reply->format == 32) {
        const auto length = std::min<std::size_t>(xcb_get_property_value_length(reply.get()) / 4, hintsLength);
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), length * 4);
    }
    const std::uint32_t flags = urgent ? hints[0] | urgencyHint : hints[0] & ~urgencyHint;
    // Flags of 1 become 1 | 256 = 257 when urgent and are written; asked again, 257 stays 257 and
    // nothing is sent.
    if (reply && flags == hints[0])
        return;
    hints[0] = flags;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        hintsLength, hints.data());
    xcb_flush(connection);
}

} // namespace

void SetUrgency(QWidget *window, bool urgent)
{
    if (!window)
        return;
    window = window->window();
    if (urgent)
        QApplication::alert(window);
    // Without X11 the connection is null, and before the native window exists there is no handle;
    // then the hint is left out.
    xcb_connection_t *connection = X11Connection();
    const QWindow *native = window->windowHandle();
    if (connection && native)
        SetUrgencyHint(connection, static_cast<xcb_window_t>(native->winId()), urgent);
}
