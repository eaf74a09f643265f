#include "app/TimingHelp.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

TimingSystem RunningSystem()
{
    return QSysInfo::kernelType() == QLatin1String("winnt") ? TimingSystem::Windows : TimingSystem::Linux;
}

QString PreciseTimingLink(const QString &programFolder, TimingSystem system)
{
    // The fragment names the section where a viewer can jump to it: the
    // Markdown README has anchors, the zip's plain text has none.
    const QStringList candidates = system == TimingSystem::Windows
                                       ? QStringList{programFolder + "/README.txt"}
                                       : QStringList{programFolder + "/../README.md", programFolder + "/README.md",
                                                     QStringLiteral("/usr/share/doc/quenlow/README.md")};
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            QUrl url = QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
            if (system == TimingSystem::Linux)
                url.setFragment("precise-timing");
            return url.toString(QUrl::FullyEncoded);
        }
    }
    return {};
}

QString LinkedWord(const QString &word, const QString &link)
{
    if (link.isEmpty())
        return word.toHtmlEscaped();
    return "<a href=\"" + link.toHtmlEscaped() + "\">" + word.toHtmlEscaped() + "</a>";
}

QString NormalPriorityAdvice(TimingSystem system, bool linked)
{
    const QString click = linked ? QStringLiteral(" (click \"normal\").") : QStringLiteral(".");
    if (system == TimingSystem::Windows)
        return "Windows runs the timer at thread priority 15, the highest it gives a program: a step comes late "
               "only while a driver or a busier program holds the processor; see \"Precise timing\" in "
               "README.txt" +
               click;
    return "Without real-time priority a busy machine makes steps late; see \"Precise timing\" in the README" + click;
}
