#include "ui/window/Attention.h"

#include "platform/WinTypes.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

void SetUrgency(QWidget *window, bool urgent)
{
    if (!window)
        return;
    window = window->window();
    // Qt flashes the task-bar button until the window is activated.
    if (urgent) {
        QApplication::alert(window);
        return;
    }
    // An answered box takes the flashing back even while the window stays inactive.
    if (const QWindow *native = window->windowHandle()) {
        FLASHWINFO stop{};
        stop.cbSize = sizeof stop;
        stop.hwnd = reinterpret_cast<HWND>(native->winId());
        stop.dwFlags = FLASHW_STOP;
        FlashWindowEx(&stop);
    }
}
