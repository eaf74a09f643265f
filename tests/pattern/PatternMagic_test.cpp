// The program and the desktop's file type agree on which first lines make a
// pattern file: the MIME type Quenlow installs (packaging/quenlow-pattern.xml),
// read by Qt's own MIME database as a file manager reads it, against the
// reader of the format, over a table of first lines.
#include "pattern/PatternFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PatternMagic, TheFileTypeAndTheReaderAcceptTheSameFirstLines)
{
    // Only the installed type and Qt's built-in database are searched.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath("mime/packages"));
    const QString source = qEnvironmentVariable("QUENLOW_SOURCE_DIR") + "/packaging/quenlow-pattern.xml";
    ASSERT_TRUE(QFile::copy(source, data.path() + "/mime/packages/quenlow.xml")) << source.toStdString();
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
    const QMimeDatabase types;
    ASSERT_TRUE(types.mimeTypeForName("application/x-quenlow-pattern").isValid());

    const std::string rest = "period 5\n00000001\n";
    const struct
    {
        std::string firstLine;
        bool pattern;
    } cases[] = {
        {"Quenlow pattern 1\n", true},
        {"Quenlow pattern 1\r\n", true},
        {"\xEF\xBB\xBFQuenlow pattern 1\n", true},
        {"Quenlow pattern 1  \n", true},
        {" Quenlow pattern 1\n", false},
        {"\tQuenlow pattern 1\n", false},
        {"Quenlow pattern\t1\n", false},
        {"Quenlow pattern1\n", false},
        {"abcQuenlow pattern 1\n", false},
        {"\xEF\xBB\xBF Quenlow pattern 1\n", false},
        {"quenlow pattern 1\n", false},
    };
    for (const auto &c : cases) {
        const std::string text = c.firstLine + rest;
        PatternFileContent content;
        std::string error;
        EXPECT_EQ(ParsePatternFile(text, content, error), c.pattern) << '"' << c.firstLine << "\" " << error;
        const QString type = types.mimeTypeForData(QByteArray::fromStdString(text)).name();
        EXPECT_EQ(type == "application/x-quenlow-pattern", c.pattern)
            << '"' << c.firstLine << "\" " << type.toStdString();
    }
}

} // namespace
