/*
 * Gives a null pixmap for every size asked, without any lookup.
 */
#include "ui/window/ProgramIcon.h"

QPixmap ProgramIconPixmap(int)
{
    return {};
}
