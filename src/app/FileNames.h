// Pattern file names as the window keeps and shows them. A name is kept as the
// system's bytes, whatever they are; a Qt string (the file dialog's answer, a
// dropped file) becomes bytes here, and bytes become text only to be shown.
// GUI thread, like the window.
#pragma once

#include <QString>
#include <string>

std::string LocalPath(const QString &path);
QString ShownPath(const std::string &path);
// The file's own name as boxes and the status bar show it; "untitled" for none.
QString DisplayName(const std::string &path);
