/*
 * Walks all descendants of a window twice and collects readable fault messages. The first pass
 * compares the pixel width of each caption with the room its control leaves for it; the second
 * compares the rectangles of sibling controls pair by pair. Both passes use the same filter, so
 * unnamed, hidden and Qt-internal widgets drop out of each.
 */
#include "support/LayoutCheck.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWidget>

namespace {

bool OwnControl(const QWidget *widget)
{
    const QString name = widget->objectName();
    // A tab bar's scroll buttons are the style's, not the layout's.
    return !name.isEmpty() && !name.startsWith("qt_") && !widget->isHidden() &&
           !qobject_cast<const QTabBar *>(widget->parentWidget());
}

// Room the control leaves for its caption, or -1 when it shows none.
int CaptionRoom(const QWidget *widget, QString &caption)
{
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        caption = label->text();
        return label->contentsRect().width() - 2 * label->margin();
    }
    // Must come before the general button case: a check box is a QAbstractButton too, and would
    // otherwise be measured without its indicator.
    if (auto *box = qobject_cast<const QCheckBox *>(widget)) {
        caption = box->text();
        QStyleOptionButton option;
        option.initFrom(box);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                              box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        return box->width() - indicator;
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        // The ampersand marks the shortcut letter and takes no width of its own, so it must not be
        // measured.
        caption = button->text().remove('&');
        return button->width() - 4; // a pixel of frame and a pixel of air on each side
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        caption = edit->text();
        return edit->width() - 4;
    }
    if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        caption = combo->currentText();
        // The scroll bar's width stands for the drop-down arrow's.
        return combo->width() - combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4;
    }
    return -1;
}

std::string Name(const QWidget *widget)
{
    const QRect r = widget->geometry();
    return widget->objectName().toStdString() + " (" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

} // namespace

std::vector<std::string> LayoutFaults(const QWidget *window)
{
    std::vector<std::string> faults;
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    for (const QWidget *control : controls) {
        if (!OwnControl(control))
            continue;
        QString caption;
        const int room = CaptionRoom(control, caption);
        if (room < 0 || caption.isEmpty())
            continue;
        const int needed = QFontMetrics(control->font()).horizontalAdvance(caption);
        // An exact fit passes: a button 80 pixels wide has room for 76, so a caption of 76 is
        // accepted and one of 77 is reported.
        if (needed > room)
            faults.push_back(control->objectName().toStdString() + ": \"" + caption.toStdString() + "\" needs " +
                             std::to_string(needed) + " px, has " + std::to_string(room));
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // Starting at i + 1 reports each pair once and never compares a control with itself.
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget *a = controls[i];
            const QWidget *b = controls[j];
            // Geometry is relative to the parent, so only siblings' rectangles can be compared
            // directly.
            if (a->parentWidget() != b->parentWidget() || !OwnControl(a) || !OwnControl(b))
                continue;
            // Touching edges are no overlap: a control at x 0 with width 10 covers pixels 0 to 9,
            // and its neighbour may start at 10.
            if (a->geometry().intersects(b->geometry()))
                faults.push_back(Name(a) + " overlaps " + Name(b));
        }
    }
    return faults;
}
