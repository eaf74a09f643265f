// The picture of the about box's icon area: on Windows the icon resource of
// the executable (the one Explorer shows); on Linux none, the area stays
// empty as it always was. A null pixmap when there is none. GUI thread only.
#pragma once

#include <QPixmap>

QPixmap ProgramIconPixmap(int size);
