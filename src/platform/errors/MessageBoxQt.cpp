#include "platform/errors/MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace {

MessageBoxHook &Hook()
{
    static MessageBoxHook hook;
    return hook;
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

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "";
    if (Hook())
        return Hook()(owner, body, title, type);

    QMessageBox box(IconFor(type), QString::fromLocal8Bit(title.c_str()), QString::fromLocal8Bit(body.c_str()),
                    QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}
