// A window's stay-on-top style, switched at once on a window that may already
// be on screen: the window keeps its position, size, state and activation and
// is never hidden or shown anew, so no show event reaches its handlers.
//
// QWidget's own flag change re-creates the native window, so the widget's flag
// is only recorded and the native window (QWindow) given the new flags in
// place. On X11 Qt's xcb plugin then asks the window manager for a mapped
// window's new state itself (the EWMH _NET_WM_STATE message for
// _NET_WM_STATE_ABOVE). GUI thread only.
#pragma once

class QWidget;

// Makes a top-level window topmost or not; nothing happens when it already is.
void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop);
