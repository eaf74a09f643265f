/*
 * Records visibility, state and geometry before the flag change can hide the window, then restores
 * geometry, state and visibility in turn.
 */
#include "platform/window/FormStyle.h"

#include <QWidget>

void SetFormStyleStayOnTop(QWidget *window, bool stayOnTop)
{
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;

    const bool wasVisible = window->isVisible();
    const Qt::WindowStates state = window->windowState();
    const QPoint position = window->pos();
    const QSize size = window->size();
    const bool quietShow = window->testAttribute(Qt::WA_ShowWithoutActivating);

    window->setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    // Geometry read while maximized or full-screen is the filled screen's, so then only the state
    // is restored.
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        window->move(position);
        window->resize(size);
    }
    window->setWindowState(state);
    if (wasVisible) {
        // Set for this one show only; the window's earlier value returns below.
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, quietShow);
    }
}
