// A crystal-timed port from the window, over the software chip behind the
// port's own calls: chosen in the port list, opened, played at a step in µs,
// watched and stopped; the pins' bytes in order and the safe byte last; a
// held stream's underrun in the timing figures; a failing stream's one box;
// no single byte while it plays; the chips and steps it refuses; the run's
// record at the times the pins showed each step.
#include "app/FormMain.h"
#include "app/FormRun.h"
#include "log/Log.h"
#include "port/ftdi/FtdiChips.h"
#include "port/ftdi/ModelChipPort.h"
#include "rig/PatternSteps.h"
#include "support/BorrowedChip.h"
#include "support/FifoSink.h"
#include "support/LayoutCheck.h"
#include "support/MainWindowFixture.h"
#include "support/ScratchFolder.h"
#include "ui/port/PortListBox.h"
#include "ui/run/TraceView.h"
#include "ui/window/QuestionBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <fstream>
#include <set>

namespace {

constexpr int longWaitMs = 20'000;
const std::vector<std::uint8_t> pattern = {0x01, 0x02, 0x04, 0x08, 0x10};

FtdiInterface Chip(FtdiChip chip, const std::string &serial)
{
    FtdiInterface where;
    where.chip = chip;
    where.serial = serial;
    where.crystalTimed = FtdiClock::CrystalTimed(chip);
    return where;
}

class CrystalPortWindow : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        currentPosition = -1;
        runEnds.clear();
        SetUpRig();
    }
    // The software chip in place of the FTDI port, and the runs' ends heard.
    void SetUpRig()
    {
        frmMain->rig.makeCrystalPort = [this] {
            models.push_back(std::make_unique<ModelChipPort>());
            model = models.back().get();
            return std::make_unique<BorrowedChip>(*model);
        };
        QObject::disconnect(connect);
        connect = QObject::connect(&frmMain->rig, &Rig::RunEnded,
                                   [this](const QString &reason) { runEnds.push_back(reason.toStdString()); });
    }
    void TearDown() override
    {
        QObject::disconnect(connect);
        MainWindowFixture::TearDown();
    }

    // Shows the window with `chip` in the port list beside its serial
    // device, chooses the chip's entry and sets the step.
    void ChooseChip(const FtdiInterface &chip, const char *step)
    {
        frmMain->cbLpt->listDevices = [] { return std::vector<SerialDevice>{{"/dev/ttyUSB0", "ttyUSB0 (FTDI)"}}; };
        frmMain->cbLpt->listCrystal = [chip] { return std::vector<FtdiInterface>{chip}; };
        ShowMain();
        frmMain->tmrStartup->stop();
        frmMain->ShowPatternState(PatternState{CompressRows(pattern), {}, {}}, false);
        frmMain->cbLpt->Refresh();
        const int entry = frmMain->cbLpt->FindName(CrystalDeviceLabel(chip));
        ASSERT_GE(entry, 0);
        frmMain->cbLpt->setCurrentIndex(entry);
        frmMain->edStepPeriod->setText(QString::fromUtf8(step));
    }

    void OpenAndStart()
    {
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        ASSERT_NE(frmMain->rig.Crystal(), nullptr);
        ASSERT_NE(model, nullptr);
        QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
        ASSERT_EQ(frmMain->rig.Playing(), PlayerState::Playing);
    }

    // The chips outlive the window, and so its rig and their ports.
    std::vector<std::unique_ptr<ModelChipPort>> models;
    ModelChipPort *model = nullptr;
    std::vector<std::string> runEnds;
    QMetaObject::Connection connect;
};

TEST_F(CrystalPortWindow, PlaysAtTenMicrosecondsAndStopsWithTheSafeByte)
{
    frmMain->settings.safeState = SafeState::AllLow;
    ChooseChip(Chip(FtdiChip::FT232H, "QL000001"), "10 \u00b5s");
    EXPECT_EQ(frmMain->cbLpt->currentText().toStdString(), "FT232H (serial QL000001, crystal-timed)");
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Timing().requestedNs, 10'000);
    // 600 ticks of the chip's 60 MHz byte clock: the step set is the one asked.
    // The field holds the step asked for, and the label beside it the step set.
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->lblTiming->text() == "(10 \u00b5s)"; }, longWaitMs))
        << frmMain->lblTiming->text().toStdString();
    EXPECT_EQ(frmMain->lblTiming->accessibleName(), "Timing: 10 \u00b5s (10 \u00b5s)");

    EXPECT_FALSE(frmMain->lblMs->isVisible()) << "the step carries its unit";

    QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
    ASSERT_TRUE(recorder.boxes.empty()) << recorder.boxes.front().text;
    // The position shown moves: it takes more than one row's value.
    std::set<QString> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString now = frmMain->lblCurrentPositionVal->text();
            if (now != "-1")
                shown.insert(now);
            return shown.size() >= 2;
        },
        longWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 3 * std::int64_t(pattern.size()); }, longWaitMs));
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->rig.Playing() == PlayerState::Idle; }, longWaitMs));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(runEnds, std::vector<std::string>{"stopped in the window"});

    // The safe byte as the port opened, the pattern in order, then the safe
    // byte: nothing between the last step and it.
    const std::vector<std::uint8_t> pins = model->PinBytes();
    ASSERT_GE(pins.size(), 3 * pattern.size() + 2);
    EXPECT_EQ(pins.front(), 0x00);
    for (std::size_t i = 1; i + 1 < pins.size(); ++i)
        ASSERT_EQ(pins[i], pattern[(i - 1) % pattern.size()]) << "pin change " << i;
    EXPECT_EQ(pins.back(), 0x00);

    QTest::mouseClick(frmMain->btnClose, Qt::LeftButton);
    EXPECT_TRUE(frmMain->lblMs->isVisible()) << "closed, the step is whole ms again";
}

TEST_F(CrystalPortWindow, AHeldStreamShowsItsUnderrunsWithTheTimingAndLogsTheFirst)
{
    ChooseChip(Chip(FtdiChip::FT2232H, "QL000002"), "20us");
    std::vector<std::string> underrunLines;
    CSingleton<CLog>::Instance()->onLine = [&](const char *line) {
        if (std::strstr(line, "underrun"))
            underrunLines.emplace_back(line);
    };
    OpenAndStart();
    for (const std::uint64_t held : {1u, 2u}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 10 * std::int64_t(held); }, longWaitMs));
        model->HoldFeeding(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->Underruns() == held; }, longWaitMs));
        const std::int64_t heldAt = model->Position();
        model->HoldFeeding(false);
        // Fed again before the next hold: a hold the chip never saw end is one spell.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() > heldAt; }, longWaitMs));
        const QString shown = ", underruns: " + QString::number(held);
        EXPECT_TRUE(QTest::qWaitFor([&] { return frmMain->lblTiming->text().endsWith(shown); }, longWaitMs))
            << frmMain->lblTiming->text().toStdString();
    }
    // The step set and the underruns fit beside the field, as read there.
    for (const std::string &fault : LayoutFaults(frmMain))
        EXPECT_NE(fault.rfind("lblTiming", 0), 0u) << fault;
    EXPECT_EQ(frmMain->lblTiming->accessibleName(), "Timing: 20 \u00b5s (20 \u00b5s), underruns: 2");
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    CSingleton<CLog>::Instance()->onLine = nullptr;
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(underrunLines.size(), 1u) << "logged once per run";
}

TEST_F(CrystalPortWindow, TheRunIsRecordedAtThePinsTimesAndAHeldSpellMakesItsStepsLate)
{
    frmMain->settings.safeState = SafeState::AllLow;
    ChooseChip(Chip(FtdiChip::FT232H, "QL000009"), "100 us");
    OpenAndStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 20; }, longWaitMs));
    model->HoldFeeding(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Underruns() == 1; }, longWaitMs));
    // Held well past the step, so the steps after it are late by that much.
    QTest::qWait(30);
    model->HoldFeeding(false);
    const std::int64_t released = model->Position();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= released + 20; }, longWaitMs));
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->rig.Playing() == PlayerState::Idle; }, longWaitMs));

    // Each step the pins showed, with the time they showed it, and no other:
    // the timeline holds the safe byte before and after the run.
    const std::vector<ModelChipPort::PinChange> timeline = model->Timeline();
    const RunRecord &record = frmMain->rig.Record();
    ASSERT_EQ(record.Size() + 2, timeline.size());
    EXPECT_EQ(record.PeriodNs(), 100'000);
    EXPECT_EQ(record.Lost(), 0u);
    for (std::size_t i = 0; i < record.Size(); ++i) {
        const StepEntry &entry = record.At(i);
        ASSERT_EQ(entry.number, static_cast<std::int64_t>(i) + 1);
        ASSERT_EQ(entry.byte, timeline[i + 1].byte) << "step " << entry.number;
        ASSERT_EQ(entry.writtenNs, timeline[i + 1].atNs) << "step " << entry.number;
        ASSERT_EQ(entry.dueNs - record.At(0).dueNs, static_cast<std::int64_t>(i) * 100'000);
        EXPECT_EQ(entry.outcome, StepOutcome::Written);
    }
    EXPECT_EQ(record.At(0).writtenNs, record.At(0).dueNs) << "the first step sets the run's clock";
    // The held spell is in the steps' lateness: the step after it is later
    // by the whole spell than the one before it.
    std::size_t after = 1;
    for (std::size_t i = 1; i < record.Size(); ++i)
        if (record.At(i).writtenNs - record.At(i - 1).writtenNs >
            record.At(after).writtenNs - record.At(after - 1).writtenNs)
            after = i;
    const auto lateness = [&](std::size_t i) { return record.At(i).writtenNs - record.At(i).dueNs; };
    EXPECT_GE(lateness(after) - lateness(after - 1), 30'000'000 - 100'000) << "step " << after + 1;

    // The export's times are the record's, from one step before the first.
    ScratchFolder folder;
    const std::string csv = folder.Path() + "/run.csv";
    ASSERT_TRUE(frmMain->rig.ExportRun(csv, Door::Window).Ok());
    std::ifstream in(csv);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(first, "1,100000,100000," + std::to_string(pattern.front()) + ",written");

    // The run view names the chip's data bus as its lines.
    frmMain->miViewRun->trigger();
    ASSERT_TRUE(frmMain->runWindow);
    frmMain->runWindow->Refresh();
    EXPECT_TRUE(frmMain->runWindow->trcLines->accessibleDescription().startsWith("Lines D7 (ADBUS7) to D0 (ADBUS0)"))
        << frmMain->runWindow->trcLines->accessibleDescription().toStdString();
}

TEST_F(CrystalPortWindow, AFailingStreamEndsTheRunWithOneBox)
{
    const std::string text = "No such device (it may have been disconnected)";
    ChooseChip(Chip(FtdiChip::FT232H, "QL000003"), "10 us");
    OpenAndStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 5; }, longWaitMs));
    model->FailStream(text);
    ASSERT_TRUE(QTest::qWaitFor([] { return !frmMain->rig.RunOpen(); }, longWaitMs));
    // Whatever else was queued is handled before the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Write error");
    EXPECT_EQ(recorder.boxes[0].text, "FT232H (serial QL000003, crystal-timed): " + text);
    EXPECT_EQ(runEnds, std::vector<std::string>{text});
    EXPECT_EQ(frmMain->rig.Playing(), PlayerState::Idle);
    EXPECT_FALSE(model->Streaming()) << "the failed stream is ended";
}

TEST_F(CrystalPortWindow, TheSafeStateIsTheLastByteAfterStopAndClose)
{
    struct Case
    {
        SafeState state;
        bool close;
        std::optional<std::uint8_t> safe; // also on the pins as the port opens
    };
    const Case cases[] = {
        {SafeState::AllLow, false, 0x00},
        {SafeState::AllLow, true, 0x00},
        {SafeState::FirstRow, false, pattern.front()},
        {SafeState::FirstRow, true, pattern.front()},
        {SafeState::Leave, false, std::nullopt},
        {SafeState::Leave, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + (c.close ? " close" : " stop"));
        TearDown();
        SetUp();
        frmMain->settings.safeState = c.state;
        ChooseChip(Chip(FtdiChip::FT232H, "QL000005"), "15 us");
        OpenAndStart();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->Position() >= 2 * std::int64_t(pattern.size()) + 2; }, longWaitMs));
        QTest::mouseClick(c.close ? frmMain->btnClose : frmMain->btnStop, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->rig.Playing() == PlayerState::Idle; }, longWaitMs));
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(runEnds, std::vector<std::string>{c.close ? "port closed" : "stopped in the window"});
        EXPECT_EQ(frmMain->rig.Port(), c.close ? PortState::Closed : PortState::Open);
        EXPECT_EQ(model->IsOpen(), !c.close);

        std::vector<std::uint8_t> pins = model->PinBytes();
        if (c.safe) {
            ASSERT_GE(pins.size(), 2u);
            EXPECT_EQ(pins.front(), *c.safe);
            EXPECT_EQ(pins.back(), *c.safe);
            pins = std::vector<std::uint8_t>(pins.begin() + 1, pins.end() - 1);
        }
        // With the lines left as they are, nothing follows the last step.
        ASSERT_GE(pins.size(), 2 * pattern.size() + 2);
        for (std::size_t i = 0; i < pins.size(); ++i)
            ASSERT_EQ(pins[i], pattern[i % pattern.size()]) << "pin change " << i;
    }
}

TEST_F(CrystalPortWindow, AnEditWhilePlayingReachesThePins)
{
    ChooseChip(Chip(FtdiChip::FT232H, "QL000006"), "10 us");
    OpenAndStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 10; }, longWaitMs));
    const std::vector<std::uint8_t> edited = {0x80, 0x40};
    frmMain->ShowPatternState(PatternState{CompressRows(edited), {}, {}}, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<std::uint8_t> pins = model->PinBytes();
            return std::count(pins.begin(), pins.end(), std::uint8_t{0x40}) >= 2;
        },
        longWaitMs));
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    // Each step is a byte of the pattern as it was or as it is now.
    for (const std::uint8_t byte : model->PinBytes())
        EXPECT_TRUE(std::count(pattern.begin(), pattern.end(), byte) == 1 || byte == 0x80 || byte == 0x40) << int(byte);
}

TEST_F(CrystalPortWindow, OpeningAnotherPortEndsTheStreamAndClosesTheChip)
{
    FifoSink sink;
    PortMapping lpt1(1, sink.Path());
    ChooseChip(Chip(FtdiChip::FT232H, "QL000007"), "10 us");
    OpenAndStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->Position() >= 10; }, longWaitMs));
    frmMain->cbLpt->setCurrentIndex(frmMain->cbLpt->FindName("LPT1"));
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(frmMain->rig.Crystal(), nullptr);
    EXPECT_FALSE(model->Streaming());
    EXPECT_FALSE(model->IsOpen());
    EXPECT_EQ(runEnds, std::vector<std::string>{"port closed"});
    EXPECT_EQ(frmMain->rig.Port(), PortState::Open);
    EXPECT_EQ(frmMain->rig.Playing(), PlayerState::Idle);
    EXPECT_NE(frmMain->portHandle(), INVALID_HANDLE_VALUE);

    // And back: the chip opens again, and the serial line closes.
    frmMain->cbLpt->Refresh();
    frmMain->cbLpt->setCurrentIndex(frmMain->cbLpt->FindName("FT232H (serial QL000007, crystal-timed)"));
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    EXPECT_TRUE(recorder.boxes.empty());
    ASSERT_NE(frmMain->rig.Crystal(), nullptr);
    EXPECT_EQ(frmMain->portHandle(), INVALID_HANDLE_VALUE);
}

TEST_F(CrystalPortWindow, TheChipOpenedIsOpenedAgainAtTheNextStart)
{
    // The step typed is a change to the work: its question at each close is
    // answered "Discard".
    struct Discarding
    {
        Discarding()
        {
            SetQuestionHook([](const QString &, const QString &, const QStringList &buttons) {
                return static_cast<int>(buttons.indexOf("&Discard"));
            });
        }
        ~Discarding() { SetQuestionHook(nullptr); }
    } discarding;
    const FtdiInterface chip = Chip(FtdiChip::FT232H, "QL000008");
    ChooseChip(chip, "10 us");
    QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
    ASSERT_NE(frmMain->rig.Crystal(), nullptr);
    ASSERT_TRUE(frmMain->close());

    // The next start opens it by itself while it is on the bus.
    windows.reset();
    windows = std::make_unique<ApplicationWindows>();
    SetUpRig();
    frmMain->cbLpt->listCrystal = [chip] { return std::vector<FtdiInterface>{chip}; };
    ShowMain();
    ASSERT_TRUE(QTest::qWaitFor([] { return frmMain->rig.Crystal() != nullptr; }, longWaitMs));
    EXPECT_EQ(frmMain->cbLpt->currentText(), "FT232H (serial QL000008, crystal-timed)");
    EXPECT_TRUE(recorder.boxes.empty());
    ASSERT_TRUE(frmMain->close());

    // Gone, it gets the box that names it.
    windows.reset();
    windows = std::make_unique<ApplicationWindows>();
    SetUpRig();
    frmMain->cbLpt->listCrystal = [] { return std::vector<FtdiInterface>{}; };
    ShowMain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.boxes.empty(); }, longWaitMs));
    EXPECT_EQ(recorder.boxes[0].caption, "Could not open LPT port");
    EXPECT_NE(recorder.boxes[0].text.find("FT232H (serial QL000008, crystal-timed)"), std::string::npos);
    EXPECT_EQ(frmMain->rig.Crystal(), nullptr);
}

TEST_F(CrystalPortWindow, NoSingleByteWhilePlaying)
{
    ChooseChip(Chip(FtdiChip::FT4232H, ""), "50 us");
    OpenAndStart();
    std::optional<RigResult> answer;
    frmMain->rig.WriteByte(0xAA, Door::Script, [&](const RigResult &result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, RigCode::Playing);
    QTest::mouseClick(frmMain->btnStop, Qt::LeftButton);
    const std::vector<std::uint8_t> pins = model->PinBytes();
    EXPECT_EQ(std::count(pins.begin(), pins.end(), std::uint8_t{0xAA}), 0);

    // Stopped, the byte is held on the pins.
    answer.reset();
    frmMain->rig.WriteByte(0xAA, Door::Script, [&](const RigResult &result) { answer = result; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Ok()) << answer->text;
    EXPECT_EQ(model->PinBytes().back(), 0xAA);
}

TEST_F(CrystalPortWindow, RefusedChipsAndStepsSayWhy)
{
    struct Case
    {
        FtdiChip chip;
        const char *step;
        bool opens;
        const char *caption; // of the one box, at Open or at Start
        std::string words;   // in its text
    };
    const Case cases[] = {
        {FtdiChip::FT232R, "10 us", false, "Could not open LPT port", FtdiRefusalText(FtdiChip::FT232R)},
        {FtdiChip::FT232BM, "10 us", false, "Could not open LPT port", FtdiRefusalText(FtdiChip::FT232BM)},
        {FtdiChip::FT232H, "10 ns", true, "Start failed", "16.667 ns at the shortest"},
        {FtdiChip::FT232H, "ten", true, "Step period", "is no step period"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        ChooseChip(Chip(c.chip, "A1"), c.step);
        QTest::mouseClick(frmMain->btnOpen, Qt::LeftButton);
        EXPECT_EQ(frmMain->rig.Crystal() != nullptr, c.opens);
        if (c.opens) {
            ASSERT_TRUE(recorder.boxes.empty());
            QTest::mouseClick(frmMain->btnStart, Qt::LeftButton);
            EXPECT_EQ(frmMain->rig.Playing(), PlayerState::Idle);
        } else {
            EXPECT_EQ(frmMain->rig.Port(), PortState::Closed);
            // The chip's serial device is still offered.
            EXPECT_GE(frmMain->cbLpt->FindName("/dev/ttyUSB0"), 0);
        }
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].caption, c.caption);
        EXPECT_NE(recorder.boxes[0].text.find(c.words), std::string::npos) << recorder.boxes[0].text;
        recorder.boxes.clear();
    }
}

} // namespace
