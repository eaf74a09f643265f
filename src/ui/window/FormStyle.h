// A window's stay-on-top style, switched at once on a window that may already
// be on screen: the window keeps its position, size, state and activation and
// is never hidden or shown anew, so no show event reaches its handlers.
//
// Qt's own flag change re-creates the native window, so the flag is kept in
// step without that, and a window already mapped on X11 is switched by asking
// the window manager (the EWMH _NET_WM_STATE message for _NET_WM_STATE_ABOVE),
// as a mapped window's state belongs to it. On other platforms a shown window
// takes the new flag at its next showing. GUI thread only.
#pragma once

class QWidget;

// Makes a top-level window topmost or not; nothing happens when it already is.
void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop);
