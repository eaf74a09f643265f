// The fixed layouts' Qt details in one place: the layouts' pixel fonts,
// placing a control where its layout puts it, and centring a window.
//
// Threads: GUI thread only, like every widget. Errors: none; with no screen
// (a headless start) a window is simply left where it is.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

// A layout font: the Windows family (replaced by its free substitute, see
// FontSubstitutes.h) at a size in pixels, as the layouts give it.
QFont LayoutFont(const QString &family, int pixels, QFont::StyleHint hint = QFont::AnyStyle);

// Names the control and puts it at (left, top); with a width and height it
// gets that size, without them the size its caption needs.
void PlaceControl(QWidget *control, const char *name, int left, int top, int width = -1, int height = -1);

template <typename Control>
Control *Place(Control *control, const char *name, int left, int top, int width = -1, int height = -1)
{
    PlaceControl(control, name, left, top, width, height);
    return control;
}

// Where a window is centred: the primary screen, or the whole desktop (all screens).
enum class CentreArea
{
    PrimaryScreen,
    Desktop
};
void CentreWindow(QWidget *window, CentreArea area);
