// Asking the desktop for the user's attention to a window the user may not see:
// QApplication::alert, and on X11 the ICCCM urgency hint (WM_HINTS), which task
// bars and window managers show also where they ignore
// _NET_WM_STATE_DEMANDS_ATTENTION. The hint stays until SetUrgency(window,
// false). On Windows the alert flashes the task-bar button, and
// SetUrgency(window, false) stops it. GUI thread only; on a Linux desktop
// without X11 only the alert is asked for.
#pragma once

class QWidget;

void SetUrgency(QWidget *window, bool urgent);
