#include "ui/window/FormStyle.h"

#include <QWidget>
#include <QWindow>

void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop)
{
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;

    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    // setWindowFlags would re-create and re-show the native window; these only
    // record the flag and hand it to the native window in place.
    window->overrideWindowFlags(flags);
    if (QWindow *native = window->windowHandle())
        native->setFlags(flags);
}
