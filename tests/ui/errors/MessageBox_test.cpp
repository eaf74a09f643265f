// The real message box, shown without exec so nothing waits on it: wide
// enough for its caption beside the title bar's buttons, and its texts as
// the program wrote them (UTF-8), whatever the system's code page.
#include "ui/errors/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *caption;
    const char *body;
};

TEST(MessageBox, IsWiderThanItsCaption)
{
    const Case cases[] = {
        {"Could not open LPT port", "LPT2: No such file or directory"},
        {"Write error", "LPT1: Broken pipe"},
        {"Could not save the pattern file and its name is long", "x"},
        {"A", ""},
    };
    for (const Case &c : cases) {
        const auto box = MakeMessageBox(nullptr, c.body, c.caption, MB_OK | MB_ICONEXCLAMATION);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get())) << c.caption;
        const int caption =
            std::max(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(c.caption),
                     box->fontMetrics().horizontalAdvance(c.caption));
        // The caption and at least three title-bar buttons of 20 pixels.
        EXPECT_GE(box->width(), caption + 60) << c.caption;
        box->close();
    }
}

TEST(MessageBox, ShowsUtf8TextsAsWritten)
{
    const std::string name = "\"C:\\Users\\\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\\Gr\xc3\xb6\xc3\x9f"
                             "e.qpat\"";
    const auto box = MakeMessageBox(nullptr, name + "\nNo such file or directory", "Could not open the pattern file",
                                    MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(box->text(), QString::fromUtf8(name) + "\nNo such file or directory");
    EXPECT_EQ(box->windowTitle(), "Could not open the pattern file");
    EXPECT_TRUE(box->text().contains(QString::fromUtf8("Иван\\Größe.qpat")));
}

} // namespace
