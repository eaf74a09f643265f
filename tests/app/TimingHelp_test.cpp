// The timing label's help: the README it links to on each system, a link that
// stays one attribute whatever the folder is called, and advice in the words
// of the system the program runs on.
#include "app/TimingHelp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Makes an empty file, truncating one that is already there. The ASSERT returns from this helper
// only, so a failed open is recorded while the calling test runs on.
void Touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The href of the only link in `html`, as a rich-text viewer reads it.
QString HrefOf(const QString &html)
{
    // Parsing the markup instead of searching the text means entities in the attribute are
    // decoded, so the result is the address a click would follow. Fragments are visited in reading
    // order and the first anchor wins; text without one gives an empty string.
    QTextDocument document;
    document.setHtml(html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return it.fragment().charFormat().anchorHref();
    return {};
}

TEST(TimingHelp, LinksTheReadmeOfEachSystem)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(program));
    // Neither README exists yet, so there is nothing to link to and the link must be empty.
    EXPECT_TRUE(PreciseTimingLink(program, TimingSystem::Windows).isEmpty());
    Touch(program + "/README.txt");
    // The Markdown README lies one folder above the program, the text one beside it. From here on
    // both exist, so each system has to pick its own.
    Touch(dir.filePath("README.md"));
    const QUrl windows(PreciseTimingLink(program, TimingSystem::Windows));
    // canonicalFilePath resolves symbolic links in the temporary path and gives an empty string
    // for a missing file, so the README must exist before this comparison.
    EXPECT_EQ(windows.toLocalFile(), QFileInfo(program + "/README.txt").canonicalFilePath());
    EXPECT_TRUE(windows.fragment().isEmpty());
    const QUrl onLinux(PreciseTimingLink(program, TimingSystem::Linux));
    EXPECT_EQ(onLinux.toLocalFile(), QFileInfo(dir.filePath("README.md")).canonicalFilePath());
    EXPECT_EQ(onLinux.fragment(), "precise-timing");
}

TEST(TimingHelp, LinkSurvivesAnyFolderName)
{
    QTemporaryDir dir;
    // Each odd character can break a different layer: the quotes could end the attribute, & and
    // <c> could read as markup, # could start a fragment, and %20 could be decoded to a blank.
    const QString program = dir.filePath("a \"b\" & <c> 'd' #e %20 тест");
    ASSERT_TRUE(QDir().mkpath(program));
    Touch(program + "/README.txt");
    const QString link = PreciseTimingLink(program, TimingSystem::Windows);
    ASSERT_FALSE(link.isEmpty());
    const QString html = LinkedWord("normal", link) + ": 3 skipped";
    const QUrl followed(HrefOf(html));
    EXPECT_EQ(followed.toLocalFile(), QFileInfo(program + "/README.txt").canonicalFilePath()) << html.toStdString();
    QTextDocument shown;
    shown.setHtml(html);
    EXPECT_EQ(shown.toPlainText(), "normal: 3 skipped");
    // With no link the word comes back bare, without an empty anchor around it.
    EXPECT_EQ(LinkedWord("normal", {}), "normal");
}

TEST(TimingHelp, AdviceFitsTheSystem)
{
    const QString windows = NormalPriorityAdvice(TimingSystem::Windows, true);
    EXPECT_TRUE(windows.contains("priority 15")) << windows.toStdString();
    EXPECT_TRUE(windows.contains("README.txt (click \"normal\").")) << windows.toStdString();
    EXPECT_FALSE(windows.contains("real-time")) << windows.toStdString();
    EXPECT_TRUE(NormalPriorityAdvice(TimingSystem::Windows, false).endsWith("README.txt."));
    const QString forLinux = NormalPriorityAdvice(TimingSystem::Linux, false);
    EXPECT_TRUE(forLinux.contains("real-time priority")) << forLinux.toStdString();
    EXPECT_TRUE(forLinux.endsWith("in the README."));
}

} // namespace
