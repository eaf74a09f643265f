#include "app/FileNames.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString ShownPath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString DisplayName(const std::string &path)
{
    return path.empty() ? QStringLiteral("untitled") : QFileInfo(ShownPath(path)).fileName();
}
