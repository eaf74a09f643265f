#include "ui/window/FramePlacement.h"

#include <QEvent>
#include <QRect>
#include <QWidget>

namespace {

class FramePlacementKeeper : public QObject
{
public:
    FramePlacementKeeper(QWidget *window, QRect outer) : QObject(window), window(window), outer(outer)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window || done)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            break;
        default:
            return false;
        }
        if (!window->isVisible())
            return false;
        if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            restoring = true;
            return false;
        }
        // The state changes before the window manager gives the restored frame
        // its own size and extents; its next move or resize brings them.
        if (restoring && event->type() == QEvent::WindowStateChange)
            return false;
        const QSize frameExtra = window->frameGeometry().size() - window->size();
        if (frameExtra.isNull())
            return false;
        done = true;
        window->removeEventFilter(this);
        window->resize(outer.size() - frameExtra);
        // A top-level window's position is its frame's.
        window->move(outer.topLeft());
        deleteLater();
        return false;
    }

private:
    QWidget *window;
    QRect outer;
    bool done = false;
    bool restoring = false;
};

} // namespace

void PlaceFrame(QWidget *window, const QRect &outer)
{
    const QSize frameExtra = window->frameGeometry().size() - window->size();
    // Width, then height, as a sizeable border takes them; the window's own
    // limits may hold either.
    window->resize(outer.width() - frameExtra.width(), window->height());
    window->resize(window->width(), outer.height() - frameExtra.height());
    window->move(outer.topLeft());
    new FramePlacementKeeper(window, outer);
}
