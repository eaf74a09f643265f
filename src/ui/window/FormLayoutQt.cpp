/*
 * Applies the fixed layouts' pixel values to Qt fonts, controls and windows.
 */
#include "ui/window/FormLayout.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

QFont LayoutFont(const QString &family, int pixels, QFont::StyleHint hint)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setStyleHint(hint);
    return font;
}

void PlaceControl(QWidget *control, const char *name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    // A negative width alone selects the caption's size, whatever the height; the font must be set
    // before.
    if (width < 0) {
        control->adjustSize();
        control->move(left, top);
    } else {
        control->setGeometry(left, top, width, height);
    }
}

void CentreWindow(QWidget *window, CentreArea area)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window->size());
    // An 800x600 window on a 1920x1080 screen at (0, 0) has its centre put at (959, 539) and its
    // corner at (560, 240).
    frame.moveCenter(area == CentreArea::Desktop ? screen->virtualGeometry().center() : screen->geometry().center());
    window->move(frame.topLeft());
}
