/*
 * Registers an ordered list of free families for each Windows font name in Qt's substitution
 * table; Qt tries them from first to last.
 */
#include "ui/window/FontSubstitutes.h"

#include <QFont>
#include <QStringList>

void InstallFontSubstitutes()
{
    const QStringList narrowSans = {"DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow",
                                    "Liberation Sans", "Nimbus Sans"};
    QFont::insertSubstitutions("Tahoma", narrowSans);
    QFont::insertSubstitutions("MS Sans Serif", narrowSans);
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono", "Nimbus Mono PS"});
}
