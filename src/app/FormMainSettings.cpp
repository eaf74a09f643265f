// The main window's share of the settings store: load the record and apply it
// to the window and the log at creation; read the placement back and save at
// close. The stored geometry is the outer frame's, as the user sees the window.
#include "app/FormMain.h"

#include "log/Log.h"
#include "platform/files/ModulePath.h"

#include <QEvent>

namespace {
// The window system gives a window its frame only once it is shown, and only
// then can the inner size be chosen so that the frame has the stored outer
// size. Until then inner and outer size are the same. This waits for the first
// time the frame is known and corrects the size once; the frame's top-left
// corner stays where it was put.
class OuterSizeKeeper : public QObject
{
public:
    OuterSizeKeeper(QWidget *window, QSize outer) : QObject(window), window(window), outer(outer)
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
        if (window->isMaximized() || window->isFullScreen())
            return Finish();
        const QSize frameExtra = window->frameGeometry().size() - window->size();
        if (!window->isVisible() || frameExtra.isNull())
            return false;
        window->resize(outer - frameExtra);
        return Finish();
    }

private:
    bool Finish()
    {
        done = true;
        window->removeEventFilter(this);
        deleteLater();
        return false;
    }

    QWidget *window;
    QSize outer;
    bool done = false;
};
} // namespace

void TfrmMain::FormCreate(QObject *)
{
    settings.Load(ModuleFileNameWithExtension(".ini"));

    // The designed border is sizeable: width, then height. The window's own
    // width limits then hold it at 280 whatever the file says.
    const QSize frameExtra = frameGeometry().size() - size();
    resize(settings.appWidth - frameExtra.width(), height());
    resize(width(), settings.appHeight - frameExtra.height());
    new OuterSizeKeeper(this, QSize(settings.appWidth, settings.appHeight));

    // The frame's top-left corner, at exactly the stored coordinates: a window
    // moved before it is shown keeps its position, and Qt asks the window
    // manager to honour it rather than place the window itself.
    move(settings.appPositionX, settings.appPositionY);

    setWindowFlag(Qt::WindowStaysOnTopHint, settings.alwaysOnTop);
    if (settings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);

    CSingleton<CLog>::Instance()->SetLogFile(settings.logToFile ? ModuleFileNameWithExtension(".log") : "");
}

void TfrmMain::FormCloseQuery(QObject *, bool &CanClose)
{
    const std::string iniPath = ModuleFileNameWithExtension(".ini");
    settings.maximized = isMaximized();
    // A maximized window keeps the last loaded normal placement, so the next
    // start puts it there and maximizes it again.
    if (!settings.maximized) {
        const QRect outer = frameGeometry();
        settings.appWidth = outer.width();
        settings.appHeight = outer.height();
        settings.appPositionY = outer.y();
        settings.appPositionX = outer.x();
    }
    settings.Save(iniPath);
    CanClose = true;
}
