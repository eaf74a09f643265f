#include "ui/errors/MessageBox.h"

#include "ui/window/Attention.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace {

MessageBoxHook &Hook()
{
    static MessageBoxHook hook;
    return hook;
}

MessageBoxListener &Listener()
{
    static MessageBoxListener listener;
    return listener;
}

BoxRecorder *&ActiveRecorder()
{
    static BoxRecorder *active = nullptr;
    return active;
}

QMessageBox::Icon IconFor(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int MessageBoxA(QWidget *owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    if (BoxRecorder *recorder = BoxRecorder::Active()) {
        recorder->Keep(title, body, false);
        return IDOK;
    }
    if (Listener())
        Listener()(title, body);
    if (Hook())
        return Hook()(owner, body, title, type);

    // A box without an owner belongs to the window the user is working in, so it
    // opens over it; it stays on top so that no window of ours covers it.
    QWidget *parent = owner ? owner : QApplication::activeWindow();
    QMessageBox box(IconFor(type), QString::fromLocal8Bit(title.c_str()), QString::fromLocal8Bit(body.c_str()),
                    QMessageBox::Ok, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // A box the user may not see (its window minimised or behind another
    // program's) asks the desktop for attention, so the task bar shows it,
    // until the box is answered.
    QWidget *top = parent ? parent->window() : nullptr;
    const bool unseen = top ? top->isMinimized() || !top->isActiveWindow()
                            : QGuiApplication::applicationState() != Qt::ApplicationActive;
    if (unseen) {
        QTimer::singleShot(0, &box, [&box, top] {
            SetUrgency(top, true);
            SetUrgency(&box, true);
        });
    }
    box.exec();
    if (unseen && top)
        SetUrgency(top, false);
    return IDOK;
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

void SetMessageBoxListener(MessageBoxListener listener)
{
    Listener() = std::move(listener);
}

BoxRecorder::BoxRecorder() : outer(ActiveRecorder())
{
    ActiveRecorder() = this;
}

BoxRecorder::~BoxRecorder()
{
    ActiveRecorder() = outer;
}

BoxRecorder *BoxRecorder::Active()
{
    return ActiveRecorder();
}

void BoxRecorder::Keep(const std::string &caption, const std::string &text, bool question)
{
    if (!first)
        first = Box{caption, text, question};
}
