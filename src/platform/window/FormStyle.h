// A window's stay-on-top style, switched at once on a window that may already
// be on screen. Qt re-creates the native window when that flag changes, which
// hides it; the switch shows it again without activating it and puts it back
// at its exact position, size and state, so the user sees only the new style.
// GUI thread only.
#pragma once

class QWidget;

// Makes a top-level window topmost or not; nothing happens when it already is.
void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop);
