// Whatever a person types into the two number fields, the program uses a
// sensible number, shows the number in use, and keeps running.
#include "app/RowsCountField.h"
#include "port/Player.h"
#include "support/FifoSink.h"
#include "support/MainWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class InputFaults : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowMain();
        frmMain->tmrStartup->stop();
    }

    static std::size_t PatternSize() { return frmMain->pattern().size(); }

    static void Type(QLineEdit *edit, const QString &text) { edit->setText(text); }
};

const QString LongDigits(10'000, '9');

TEST_F(InputFaults, RowCountFieldTakesAnyText)
{
    const struct
    {
        QString text;
        const char *shown;
        std::size_t rows;
    } cases[] = {
        // The number forms themselves are IntegerText's; these show the field
        // uses that rule, its bound and its handling of a count below one.
        {"", "20", 20},
        {"$FF", "255", 255},
        {" -0", "0", 1},
        {"2147483647", "1000000", 1000000},
        {"1000001", "1000000", 1000000},
        {LongDigits, "20", 20},
        {QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92"), "20", 20}, // full-width digits
        {"7", "7", 7},
    };
    for (const auto &c : cases) {
        Type(frmMain->edRowsCount, c.text);
        QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
        EXPECT_EQ(frmMain->edRowsCount->text(), c.shown) << c.text.left(20).toStdString();
        EXPECT_EQ(PatternSize(), c.rows) << c.text.left(20).toStdString();
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(InputFaults, StepPeriodFieldTakesAnyText)
{
    const struct
    {
        QString text;
        const char *shown;
        bool runs;
    } cases[] = {
        // The number forms themselves are IntegerText's; these show the field
        // uses that rule and which periods the timer refuses.
        {"abc", "500", true},          {"$10", "16", true},          {"0", "0", false},         {"-5", "-5", false},
        {"1000001", "1000001", false}, {"1000000", "1000000", true}, {LongDigits, "500", true},
    };
    for (const auto &c : cases) {
        Type(frmMain->edStepPeriod, c.text);
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        EXPECT_EQ(frmMain->edStepPeriod->text(), c.shown) << c.text.left(20).toStdString();
        EXPECT_EQ(timerId.load() != 0, c.runs) << c.text.left(20).toStdString();
        QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(InputFaults, RowCountAtAndBeyondItsBoundWhilePlaying)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    Type(frmMain->edStepPeriod, "1");
    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    for (const char *count : {"1000000", "1000001", "2147483647"}) {
        const std::size_t before = sink.WaitFor(0, 0).size();
        Type(frmMain->edRowsCount, count);
        QTest::mouseClick(frmMain->btnSetRowsCount, Qt::LeftButton);
        EXPECT_EQ(frmMain->edRowsCount->text(), "1000000");
        EXPECT_EQ(PatternSize(), 1000000u);
        EXPECT_GE(sink.WaitFor(before + 10, 5000).size(), before + 10) << "the player keeps playing";
    }
    EXPECT_NE(timerId.load(), 0u);
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
}

} // namespace
