#include "ui/window/DialogOwner.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// The native window exists only from the first showing on, and Qt creates it
// anew when it must: the transient parent is set at every showing, before the
// window is mapped.
class OwnerAtShowing : public QObject
{
public:
    OwnerAtShowing(QWidget *dialog, QWidget *owner) : QObject(dialog), owner(owner) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && owner) {
            auto *dialog = static_cast<QWidget *>(watched);
            if (QWindow *native = dialog->windowHandle())
                native->setTransientParent(owner->window()->windowHandle());
        }
        return false;
    }

private:
    QPointer<QWidget> owner;
};

} // namespace

void SetDialogOwner(QWidget *dialog, QWidget *owner)
{
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->installEventFilter(new OwnerAtShowing(dialog, owner));
}
