// The about box: version texts read from ELF files, the build stamp's form,
// the layout, and closing with OK or Enter. This test executable carries a
// version note of its own, which the box shows as the running executable's.
#include "app/BuildStamp.h"
#include "app/FormAbout.h"
#include "platform/version/VersionNote.h"
#include "support/ElfFixture.h"
#include "support/LayoutCheck.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Tests the about box in two halves: GetVersionText on ELF files written to a temporary folder,
// and a TfrmAbout made inside this process. The macro gives this executable version 65535.0.0.1,
// and BuildTimestamp further down gives it a fixed stamp. The box tests expect exactly those two
// texts, so a change to either must be made in the expectations as well. The last test runs the
// box with exec(), closing it from a queued timer.
QUENLOW_VERSION_NOTE(65535, 0, 0, 1);

namespace {

TEST(AboutBox, VersionTextOfEachFile)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        // Each part has 16 bits, so 65535 is the largest it can hold; read as a signed number it
        // would come out as -1.
        std::uint16_t version[4];
        const char *text;
    } versions[] = {
        {"current", {0, 0, 1, 0}, "0.0.1.0"},
        {"release", {2, 5, 0, 17}, "2.5.0.17"},
        {"widest", {65535, 0, 0, 1}, "65535.0.0.1"},
        {"all-max", {65535, 65535, 65535, 65535}, "65535.65535.65535.65535"},
        {"all-zero", {0, 0, 0, 0}, "0.0.0.0"},
    };
    for (const auto &v : versions) {
        ElfFixtureOptions options;
        std::copy(std::begin(v.version), std::end(v.version), options.version);
        const std::string path = dir.filePath(v.name).toStdString();
        WriteFileBytes(path, BuildElfFixture(options).bytes);
        EXPECT_EQ(GetVersionText(path), v.text) << v.name;
    }

    ElfFixtureOptions plain;
    plain.withVersionNote = false;
    const std::string noNote = dir.filePath("no-note").toStdString();
    WriteFileBytes(noNote, BuildElfFixture(plain).bytes);

    std::vector<std::uint8_t> corruptBytes = BuildElfFixture({}).bytes;
    // Half the bytes are kept, so the file is there and begins like a good one, but its contents
    // break off early.
    corruptBytes.resize(corruptBytes.size() / 2);
    const std::string corrupt = dir.filePath("corrupt").toStdString();
    WriteFileBytes(corrupt, corruptBytes);

    // No note, a truncated file, a file never written and an empty path all give the same result,
    // an empty text.
    for (const std::string &path : {noNote, corrupt, dir.filePath("missing").toStdString(), std::string()})
        EXPECT_EQ(GetVersionText(path), "") << path;
}

} // namespace

// This executable's own stamp, as the program's BuildStamp.cpp gives one: it
// must win over the library's stand-in.
const char *BuildTimestamp()
{
    // The day is padded to two characters, hence two blanks before the 2. The function stands
    // between the two unnamed namespaces because inside one it would have internal linkage and
    // other source files could not link to it.
    return "Jan  2 2026, 03:04:05";
}

namespace {

TEST(AboutBox, ShowsTheRunningExecutablesVersionAndBuildStamp)
{
    TfrmAbout about;
    EXPECT_EQ(about.lblVersion->text(), "65535.0.0.1");

    // The compiler's date and time: "Mmm dd yyyy, hh:mm:ss", a blank before a one-digit day.
    const QRegularExpression stamp(
        R"(^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ( [1-9]|[12][0-9]|3[01]) [0-9]{4}, ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$)");
    // The month is followed by one blank and a two-character day, so "Jan  2" matches through "
    // [1-9]", while "Jan 2" with a single blank does not.
    EXPECT_TRUE(stamp.match(about.lblBuildTimestamp->text()).hasMatch())
        << about.lblBuildTimestamp->text().toStdString();
    EXPECT_EQ(about.lblBuildTimestamp->text(), "Jan  2 2026, 03:04:05");
}

TEST(AboutBox, IsLaidOutAsDescribed)
{
    TfrmAbout about;
    EXPECT_EQ(about.objectName(), "frmAbout");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(298, 213));
    // Equal minimum and maximum sizes keep the user from resizing the box.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.Panel1->geometry(), QRect(8, 8, 281, 161));
    EXPECT_EQ(about.ProgramIcon->geometry(), QRect(8, 8, 65, 57));
    EXPECT_TRUE(about.ProgramIcon->pixmap().isNull());
    const struct
    {
        QLabel *label;
        QPoint position;
        // A null text marks a label filled at run time; only its parent and position are checked
        // here.
        const char *text;
    } labels[] = {
        {about.ProductName, {88, 8}, "Orvanel"},       {about.Version, {88, 27}, "Version"},
        {about.lblVersion, {146, 27}, nullptr},        {about.lblBuilt, {88, 46}, "Built"},
        {about.lblBuildTimestamp, {146, 46}, nullptr},
    };
    for (const auto &l : labels) {
        EXPECT_EQ(l.label->parent(), about.Panel1);
        // Positions are relative to Panel1, which itself starts at (8, 8): a label at (88, 27) is
        // at (96, 35) in the window.
        EXPECT_EQ(l.label->pos(), l.position) << l.label->objectName().toStdString();
        if (l.text != nullptr) {
            EXPECT_EQ(l.label->text(), l.text);
        }
    }
    EXPECT_TRUE(about.ProductName->font().bold());
    EXPECT_EQ(about.OKButton->geometry(), QRect(111, 180, 75, 25));
    EXPECT_EQ(about.OKButton->text(), "OK");
    EXPECT_TRUE(about.OKButton->isDefault());
}

TEST(AboutBox, EveryCaptionFitsAndNoControlsOverlap)
{
    TfrmAbout about;
    std::vector<std::string> none;
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // faults found.
    EXPECT_EQ(LayoutFaults(&about), none);
}

TEST(AboutBox, OkAndEnterCloseTheModalBox)
{
    TfrmAbout about;
    const std::function<void()> closers[] = {
        [&] { QTest::mouseClick(about.OKButton, Qt::LeftButton); },
        [&] { QTest::keyClick(&about, Qt::Key_Return); },
        [&] { about.close(); },
    };
    for (const auto &closeBox : closers) {
        bool closedInTime = false;
        // exec() blocks until the box closes, so the closing step is queued first and runs once
        // the box's own event loop has started.
        QTimer::singleShot(0, &about, [&] {
            EXPECT_TRUE(about.isVisible());
            closeBox();
            closedInTime = !about.isVisible();
            // If the closing step had no effect, reject() ends exec(), so the test fails instead
            // of hanging.
            if (about.isVisible())
                about.reject();
        });
        about.exec();
        EXPECT_TRUE(closedInTime);
        EXPECT_EQ(about.lblVersion->text(), "65535.0.0.1") << "the texts stay as filled at creation";
    }
}

} // namespace
