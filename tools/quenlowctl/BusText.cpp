#include "BusText.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <string>

std::optional<QString> FileOnBus(std::string_view argument)
{
    std::string name(argument);
    if (!argument.starts_with('/')) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        // Without a current folder (it was removed) the name goes as given.
        if (!error)
            name = folder.native() + '/' + name;
    }
    if (!QByteArrayView(name).isValidUtf8())
        return std::nullopt;
    return QDir::cleanPath(QString::fromUtf8(name));
}

QString PortOnBus(std::string_view argument)
{
    const QString name = QFile::decodeName(QByteArray(argument.data(), static_cast<qsizetype>(argument.size())));
    return argument.starts_with('/') ? QDir::cleanPath(name) : name;
}
