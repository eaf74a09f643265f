#include "ui/errors/MessageBox.h"

#include "ui/window/Attention.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>
#include <QStyle>
#include <QTimer>

#include <algorithm>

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

// The title bar shows the caption beside the system's buttons; a box only as
// wide as its body would cut the caption, its only context.
int WidthForCaption(const QMessageBox &box, const QString &caption)
{
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    const int text =
        std::max(QFontMetrics(titleFont).horizontalAdvance(caption), box.fontMetrics().horizontalAdvance(caption));
    const int button = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    // The window icon and the close, and room for a maximise and minimise
    // button that some window managers add to every window.
    return text + 4 * std::max(button, 24) + 2 * box.fontMetrics().averageCharWidth();
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                                            UINT type)
{
    // The program's texts are UTF-8 on both systems, whatever the system's code page.
    const QString title = QString::fromUtf8(caption.c_str());
    auto box =
        std::make_unique<QMessageBox>(IconFor(type), title, QString::fromUtf8(text.c_str()), QMessageBox::Ok, owner);
    if (auto *layout = qobject_cast<QGridLayout *>(box->layout())) {
        layout->addItem(new QSpacerItem(WidthForCaption(*box, title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                        layout->rowCount(), 0, 1, layout->columnCount());
    }
    return box;
}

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
    const std::unique_ptr<QMessageBox> made = MakeMessageBox(parent, body, title, type);
    QMessageBox &box = *made;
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
