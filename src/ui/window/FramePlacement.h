// Placing a top-level window by its outer frame, as the user sees it.
//
// The window system gives a window its frame only once it is on screen, and
// only then can the inner size be chosen so that the frame has the wanted outer
// size; a window that cannot take the wanted size exactly may also be placed by
// its inner area. So the placement is applied again, once, the first time the
// window is on screen in its normal state with a known frame: the frame's size
// and its top-left corner. A window shown maximized gets it when it is first
// restored, so its normal placement is the one it was given. After that the
// user moves and sizes the window freely. GUI thread only.
#pragma once

class QRect;
class QWidget;

// Sets the window's inner size as far as it is known now and keeps outer for
// its first normal showing.
void PlaceFrame(QWidget *window, const QRect &outer);
