// Drawing calls of the program's cell painting, on a QPainter.
//
// A QRect here plays the part of a rectangle given by its edges: right =
// x() + width() and bottom = y() + height() lie just outside it, so a 20-pixel
// cell at x 0 spans 0 .. 20 and its right edge pixel is 19. Every call draws
// with the painter it is given and leaves the painter's state as it found it.
// GUI thread only.
#pragma once

#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <string>

class QPainter;

// On Windows the system's headers define these flags; the calls below take a
// QPainter where the system's take a device context, so they overload them.
#ifndef _WIN32
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_BUTTONCHECK = 0x0000;
inline constexpr UINT DFCS_INACTIVE = 0x0100;
inline constexpr UINT DFCS_PUSHED = 0x0200;
inline constexpr UINT DFCS_CHECKED = 0x0400;

inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOPREFIX = 0x0800;
#endif

// Draws a check box (type DFC_BUTTON, state DFCS_BUTTONCHECK with DFCS_CHECKED
// for a ticked one) in the current style, as the largest square centred in
// rect. Other types and button kinds draw nothing and give FALSE.
BOOL DrawFrameControl(QPainter &painter, const QRect &rect, UINT type, UINT state);

// Dotted focus mark just inside rect, drawn by inverting pixels where the
// painter can, so that drawing it twice takes it away again.
BOOL DrawFocusRect(QPainter &painter, const QRect &rect);

// Text in the painter's font and pen colour, clipped to rect. Understands the
// DT_ flags above (alignment; vertical placement only with DT_SINGLELINE; "&"
// marks a mnemonic unless DT_NOPREFIX). Gives the height of the text drawn.
int DrawTextA(QPainter &painter, const QString &text, QRect &rect, UINT format);
int DrawTextA(QPainter &painter, const std::string &text, QRect &rect, UINT format);

BOOL OffsetRect(QRect &rect, int dx, int dy);
// Left and top edges count as inside, right and bottom as outside.
BOOL PtInRect(const QRect &rect, const QPoint &point);
