/*
 * Answers four metric indexes from Qt: the screen's size from the primary screen, the check mark's
 * from the style's check-box indicator. An override, kept in a function-local static, comes before
 * either and holds until an empty optional replaces it.
 */
#include "ui/window/SystemMetrics.h"

#include <QApplication>
#include <QScreen>
#include <QSize>
#include <QStyle>

namespace {

std::optional<QSize> &ScreenOverride()
{
    static std::optional<QSize> size;
    return size;
}

std::optional<QSize> &MenuCheckOverride()
{
    static std::optional<QSize> size;
    return size;
}

QSize ScreenSize()
{
    if (ScreenOverride())
        return *ScreenOverride();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // QSize() is (-1, -1), so without a screen both lengths are -1.
    return screen ? screen->geometry().size() : QSize();
}

} // namespace

// On Windows the header's macro turns this name into QtSystemMetrics, so the definition matches
// either declaration.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return ScreenSize().width();
    case SM_CYSCREEN:
        return ScreenSize().height();
    case SM_CXMENUCHECK:
        if (MenuCheckOverride())
            return MenuCheckOverride()->width();
        return QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
    case SM_CYMENUCHECK:
        if (MenuCheckOverride())
            return MenuCheckOverride()->height();
        return QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
    default:
        return 0;
    }
}

void SetScreenSizeOverride(std::optional<QSize> size)
{
    ScreenOverride() = size;
}

void SetMenuCheckSizeOverride(std::optional<QSize> size)
{
    MenuCheckOverride() = size;
}
