#include "ui/window/MenuBarKeys.h"

#include <QApplication>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleFactory>

namespace {

// The application's own style, except that Alt alone reaches the menu bar, which
// Qt leaves to the style and the Fusion style turns off.
class AltKeyStyle : public QProxyStyle
{
public:
    AltKeyStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void EnableMenuBarKeys(QWidget *window, QMenuBar *bar)
{
    auto *style = new AltKeyStyle;
    style->setParent(bar);
    bar->setStyle(style);

    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        const QList<QAction *> menus = bar->actions();
        if (!menus.isEmpty())
            bar->setActiveAction(menus.first());
    });
}
