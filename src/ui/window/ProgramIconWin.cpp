#include "ui/window/ProgramIcon.h"

#include <QImage>
#include <windows.h>

QPixmap ProgramIconPixmap(int size)
{
    // The name Qt's Windows plug-in also gives its windows' class icon.
    const auto icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, 0));
    if (!icon)
        return {};
    const QImage image = QImage::fromHICON(icon);
    DestroyIcon(icon);
    return QPixmap::fromImage(image);
}
