// The settings dialog driven as a user drives it: opened with the main
// window's Settings command from a timer, then real clicks and key presses
// while its modal loop runs. Each test closes the dialog; a last-resort close
// makes sure no test can hang in the modal loop.
#include "app/FormLog.h"
#include "app/FormSettings.h"
#include "log/Log.h"
#include "platform/files/ModulePath.h"
#include "support/LayoutCheck.h"
#include "support/MainWindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Drives the modal settings dialog from inside its own event loop and checks what reaches the main
// window's settings, the log window and the files on disk. RunSettings queues the callback,
// triggers the command and returns once the dialog has closed; the callback acts through Click,
// ClickTab and Pick, and the test then compares frmMain->settings with what it expects. The forms
// are globals shared by the runs within one test, so a second RunSettings starts from the settings
// and the tab that the first one left. Assertions about applied values therefore belong after
// RunSettings, those about edited values inside the callback.
class SettingsDialog : public MainWindowFixture
{
protected:
    // The main window is shown before each test because the Settings command is triggered on it
    // and several tests compare its position, size, flags or visibility afterwards.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowMain();
    }

    // Runs the Settings command; whileOpen acts on the open dialog and must close it.
    void RunSettings(const std::function<void()> &whileOpen)
    {
        // Set only after trigger() returns, which is after the dialog's modal loop has ended, so
        // it tells a closed dialog from one that still blocks.
        bool finished = false;
        QTimer::singleShot(0, frmMain, [&] {
            // Queued before the command is triggered, because trigger() does not return while the
            // dialog is open. The pending timer then fires inside the modal loop, when the dialog
            // is already visible. With the two steps swapped, the callback would run only after
            // the dialog had closed, and nothing would close it.
            QTimer::singleShot(0, frmSettings, [&] {
                EXPECT_TRUE(frmSettings->isVisible());
                whileOpen();
                // A callback may end without closing the dialog, for instance when an ASSERT in it
                // fails and leaves the lambda early. Rejecting here lets trigger() return, and the
                // failure is recorded rather than lost in a timeout.
                if (frmSettings->isVisible()) {
                    ADD_FAILURE() << "the dialog was still open";
                    frmSettings->reject();
                }
            });
            frmMain->actShowSettings->trigger();
            finished = true;
        });
        // qWaitFor processes events while it polls, and that is what fires the outer timer. The
        // limit is 10000 ms. A failed ASSERT leaves RunSettings only, so the calling test goes on
        // with its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000)) << "the modal loop did not end";
    }

    static void Click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    // The tabs are drawn by one QTabBar and are no widgets of their own, so the click goes to the
    // middle of the tab's rectangle in bar coordinates. Index 0 is "General", 1 "Logging" and 2
    // "Serial ports".
    static void ClickTab(int index)
    {
        QTabBar *bar = frmSettings->pcGeneral->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Picks an entry with the keyboard, as a user does on the closed list.
    static void Pick(const QString &entry)
    {
        QComboBox *list = frmSettings->cmbMaxUiLogLines;
        const int target = list->findText(entry);
        // An entry that is not in the list gives -1 and stops here. The ASSERT returns from Pick
        // alone, so the callback still reaches its click on Apply or Cancel and the dialog closes.
        ASSERT_GE(target, 0) << entry.toStdString();
        // The list sits on the "Logging" page, and a widget on a hidden page cannot take the
        // focus, so the page is turned first.
        ClickTab(1);
        list->setFocus();
        // Each key moves the list by one entry, so the direction is chosen afresh at each step.
        // From "1000" (index 3) to "500" (index 2) takes one Up, to "10000" (index 6) three Downs.
        // The guard of 20 is more than the seven entries need, and it ends the loop if the list
        // ignores keys; the check below then fails.
        for (int guard = 0; list->currentIndex() != target && guard < 20; ++guard)
            QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentText(), entry);
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file. A
    // comparison with "" therefore accepts both, and a search for text in it finds nothing.
    static std::string ReadFile(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
};

TEST_F(SettingsDialog, IsLaidOutAsDescribed)
{
    EXPECT_EQ(frmSettings->windowTitle(), "Settings");
    EXPECT_EQ(frmSettings->size(), QSize(341, 251));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(frmSettings->minimumSize(), frmSettings->maximumSize());
    EXPECT_FALSE(frmSettings->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(frmSettings->font().family(), "Tahoma");
    ASSERT_EQ(frmSettings->pcGeneral->count(), 3);
    EXPECT_EQ(frmSettings->pcGeneral->tabText(0), "General");
    EXPECT_EQ(frmSettings->pcGeneral->tabText(1), "Logging");
    EXPECT_EQ(frmSettings->pcGeneral->tabText(2), "Serial ports");
    // The dialog has not been opened yet in this test, so this is the page it starts on: the
    // second tab, not the first.
    EXPECT_EQ(frmSettings->pcGeneral->currentWidget(), frmSettings->pcLogging);
    EXPECT_EQ(frmSettings->chbAlwaysOnTop->parent(), frmSettings->TabSheet1);
    EXPECT_EQ(frmSettings->chbAlwaysOnTop->text(), "Window always on top");
    EXPECT_EQ(frmSettings->chbLogToFile->parent(), frmSettings->pcLogging);
    EXPECT_EQ(frmSettings->chbLogToFile->text(), "Log to file");
    EXPECT_EQ(frmSettings->lblUiCapacity->text(), "Visible (buffered) log lines in log window:");
    EXPECT_GT(frmSettings->cmbMaxUiLogLines->x(), frmSettings->lblUiCapacity->geometry().right());
    EXPECT_FALSE(frmSettings->cmbMaxUiLogLines->isEditable());
    QStringList entries;
    for (int i = 0; i < frmSettings->cmbMaxUiLogLines->count(); ++i)
        entries << frmSettings->cmbMaxUiLogLines->itemText(i);
    EXPECT_EQ(entries, QStringList({"100", "200", "500", "1000", "2000", "5000", "10000"}));
    EXPECT_EQ(frmSettings->pnlBottom->height(), 37);
    EXPECT_EQ(frmSettings->btnApply->text(), "Apply");
    EXPECT_EQ(frmSettings->btnCancel->text(), "Cancel");
    EXPECT_EQ(frmSettings->btnApply->size(), QSize(75, 25));
    EXPECT_EQ(frmSettings->btnCancel->size(), QSize(75, 25));
    EXPECT_LT(frmSettings->btnApply->x(), frmSettings->btnCancel->x());
    // QDialog lets Enter press a default or auto-default button, and a push button in a dialog is
    // auto-default unless told otherwise. Both are off here, so Enter in another control neither
    // applies nor cancels.
    for (QPushButton *button : {frmSettings->btnApply, frmSettings->btnCancel})
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();

    // Tab order: the pages, then on "Logging" the list before the check box, then Apply, Cancel.
    const std::vector<QWidget *> expected = {frmSettings->chbAlwaysOnTop, frmSettings->cmbMaxUiLogLines,
                                             frmSettings->chbLogToFile, frmSettings->btnApply, frmSettings->btnCancel};
    std::vector<QWidget *> order;
    QWidget *widget = frmSettings->pcGeneral;
    // The focus chain is a ring that also runs through widgets not listed above, so the walk skips
    // those and records each expected widget the first time it is met. The limit of 50 steps ends
    // the walk if one of them is missing from the chain, and the comparison then shows which.
    for (int guard = 0; guard < 50 && order.size() < expected.size(); ++guard) {
        widget = widget->nextInFocusChain();
        if (std::find(expected.begin(), expected.end(), widget) != expected.end() &&
            std::find(order.begin(), order.end(), widget) == order.end())
            order.push_back(widget);
    }
    EXPECT_EQ(order, expected);
}

TEST_F(SettingsDialog, EveryCaptionFitsAndNoControlsOverlap)
{
    // Shown without its modal loop, so its layouts place the controls.
    frmSettings->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmSettings));
    // Comparing with an empty list, rather than asking whether the result is empty, makes a
    // failure print the faults that were found.
    std::vector<std::string> none;
    for (QWidget *page : {frmSettings->TabSheet1, frmSettings->pcLogging, frmSettings->pcSerial}) {
        // Only the current page of a tab widget is visible, so each page is brought to the front
        // before the layout is checked.
        frmSettings->pcGeneral->setCurrentWidget(page);
        EXPECT_EQ(LayoutFaults(frmSettings), none) << page->objectName().toStdString();
    }
    frmSettings->hide();
}

TEST_F(SettingsDialog, ShowsTheFirstEntryAtLeastTheStoredCapacityAndKeepsTheNumber)
{
    // The list shows the first entry not below the stored number: 750 shows "1000", 101 shows
    // "200". Above the last entry it stays at "10000". The log window gets the stored number
    // itself, not the shown one, except for the last two cases: they do not fit a std::int32_t,
    // and the log window then keeps 1024 lines.
    const struct
    {
        std::uint32_t stored;
        const char *shown;
        std::int32_t logWindowKeeps;
    } cases[] = {
        {1000, "1000", 1000},
        {750, "1000", 750},
        {0, "100", 0},
        {100, "100", 100},
        {101, "200", 101},
        {10000, "10000", 10000},
        {20000, "10000", 20000},
        {4294967295u, "10000", 1024},
        {2147483648u, "10000", 1024},
    };
    for (const auto &c : cases) {
        // Set directly in the main window's settings, so the dialog meets numbers that its own
        // list could never produce.
        frmMain->settings.maxUiLogLines = c.stored;
        QString shown;
        RunSettings([&] {
            shown = frmSettings->cmbMaxUiLogLines->currentText();
            // Showing a nearby entry must not count as an edit: with 750 stored the list says
            // "1000" while the edited copy still holds 750. If filling the list wrote its entry
            // back, Apply would change the number without a pick.
            EXPECT_EQ(frmSettings->editedSettings.maxUiLogLines, c.stored);
            Click(frmSettings->btnApply);
        });
        EXPECT_EQ(shown.toStdString(), c.shown) << c.stored;
        EXPECT_EQ(frmMain->settings.maxUiLogLines, c.stored) << "Apply without a pick keeps the number";
        EXPECT_EQ(frmLog->maxLines.load(), c.logWindowKeeps) << c.stored;
    }
}

TEST_F(SettingsDialog, APickedEntryIsStoredOnApply)
{
    // 750 is shown as "1000", so reaching "500" is a real change of entry, one key press up.
    frmMain->settings.maxUiLogLines = 750;
    RunSettings([&] {
        Pick("500");
        // The edited copy follows the pick at once, before Apply; the main window's settings are
        // compared only after the dialog has closed.
        EXPECT_EQ(frmSettings->editedSettings.maxUiLogLines, 500u);
        Click(frmSettings->btnApply);
    });
    EXPECT_EQ(frmMain->settings.maxUiLogLines, 500u);
    EXPECT_EQ(frmLog->maxLines.load(), 500);
}

TEST_F(SettingsDialog, CancelAndTheCloseBoxChangeNothing)
{
    frmMain->settings.maxUiLogLines = 750;
    // A full copy, so the comparison after each run covers the settings as a whole and not just
    // the three that the callback edits.
    const AppSettings before = frmMain->settings;
    const QPoint position = frmMain->pos();
    const std::function<void()> closers[] = {
        [] { Click(frmSettings->btnCancel); },
        [] { frmSettings->close(); },
    };
    // Both ways out start from the same state only if the first one dropped its edits. Had the
    // tick on "always on top" survived, the second run's click would clear it and the check of the
    // edited copy would fail.
    for (const auto &closeDialog : closers) {
        RunSettings([&] {
            ClickTab(0);
            Click(frmSettings->chbAlwaysOnTop);
            ClickTab(1);
            Click(frmSettings->chbLogToFile);
            Pick("10000");
            EXPECT_TRUE(frmSettings->editedSettings.alwaysOnTop);
            // Esc is not a cancel key: the dialog stays open.
            QTest::keyClick(frmSettings, Qt::Key_Escape);
            EXPECT_TRUE(frmSettings->isVisible());
            closeDialog();
        });
        EXPECT_TRUE(frmMain->settings == before);
        EXPECT_FALSE(frmMain->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(frmMain->pos(), position);
        EXPECT_EQ(frmLog->maxLines.load(), 750) << "the unchanged capacity is applied again";
    }
}

TEST_F(SettingsDialog, AlwaysOnTopTakesEffectAtOnceAndReachesTheFileAtClose)
{
    const std::string ini = ModuleFileNameWithExtension(".ini");
    const QPoint position = frmMain->pos();
    const QSize size = frmMain->size();
    RunSettings([&] {
        ClickTab(0);
        Click(frmSettings->chbAlwaysOnTop);
        Click(frmSettings->btnApply);
    });
    EXPECT_TRUE(frmMain->settings.alwaysOnTop);
    EXPECT_TRUE(frmMain->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(frmMain->pos(), position);
    EXPECT_EQ(frmMain->size(), size);
    // This holds whether the file is absent or present without the entry, since ReadFile gives an
    // empty string for a missing one. The entry is expected only after the main window has closed,
    // at the end of the test.
    EXPECT_EQ(ReadFile(ini).find("AlwaysOnTop=1"), std::string::npos) << "the dialog never writes the file";

    // And back again.
    RunSettings([&] {
        EXPECT_EQ(frmSettings->pcGeneral->currentWidget(), frmSettings->TabSheet1) << "the last tab is kept";
        EXPECT_TRUE(frmSettings->chbAlwaysOnTop->isChecked());
        Click(frmSettings->chbAlwaysOnTop);
        Click(frmSettings->btnApply);
    });
    EXPECT_FALSE(frmMain->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(frmMain->pos(), position);

    // Ticked a third time so that the setting is on when the main window closes; the second run
    // had switched it off. No tab is clicked, as the "General" page is still in front.
    RunSettings([&] {
        Click(frmSettings->chbAlwaysOnTop);
        Click(frmSettings->btnApply);
    });
    frmMain->close();
    const std::string saved = ReadFile(ini);
    EXPECT_NE(saved.find("AlwaysOnTop=1"), std::string::npos) << saved;
}

// Assistive technology and code change a box without a click: the handler
// still runs, so the change counts as a click's would.
TEST_F(SettingsDialog, AlwaysOnTopChangedWithoutAClickTakesEffect)
{
    // Three routes to the same change: the accessible Toggle action, a call from code and the
    // space bar. An ASSERT that fails in the first one leaves only that lambda, and the checks
    // after the change then report the box as unchanged.
    const std::function<void(QCheckBox *)> changers[] = {
        [](QCheckBox *box) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
            ASSERT_NE(iface, nullptr);
            ASSERT_NE(iface->actionInterface(), nullptr);
            ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        },
        [](QCheckBox *box) { box->setChecked(!box->isChecked()); },
        [](QCheckBox *box) {
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        },
    };
    for (const auto &change : changers) {
        // Each route is used twice, on and then off, so it leaves the box unticked for the next
        // one. The expected value would be wrong for the later routes if one change were lost.
        for (const bool wanted : {true, false}) {
            RunSettings([&] {
                ClickTab(0);
                change(frmSettings->chbAlwaysOnTop);
                EXPECT_EQ(frmSettings->chbAlwaysOnTop->isChecked(), wanted);
                // What a screen reader reports of the box.
                EXPECT_EQ(QAccessible::queryAccessibleInterface(frmSettings->chbAlwaysOnTop)->state().checked, wanted);
                Click(frmSettings->btnApply);
            });
            EXPECT_EQ(frmMain->settings.alwaysOnTop, wanted);
            // Masking the flags yields a QFlags value, so it is turned into a bool before it is
            // compared with one.
            EXPECT_EQ(static_cast<bool>(frmMain->windowFlags() & Qt::WindowStaysOnTopHint), wanted);
        }
    }
}

TEST_F(SettingsDialog, AStayOnTopSwitchNeverShowsTheMainWindowAgain)
{
    // What a re-created window would show: hide and show events, another start line.
    struct ShowingCounter : QObject
    {
        int showings = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The comparison gives true or false, which adds 1 or 0, so shows and hides go into
            // one count. A window hidden and shown again would add 2.
            showings += event->type() == QEvent::Show || event->type() == QEvent::Hide;
            // Returning false passes the event on, so the main window behaves as it would without
            // the filter.
            return false;
        }
    } counter;
    frmMain->installEventFilter(&counter);
    // Remembered before the first switch: a window destroyed and created anew would normally come
    // back with another id, even if it looked the same.
    const WId native = frmMain->winId();
    const auto startLines = [] {
        // The lines are read under the log window's own mutex, held until the count is done. Only
        // the end of each line is compared, so whatever stands before the text does not matter.
        ScopedLock<Mutex> lock(frmLog->linesMutex);
        return std::count_if(frmLog->lines.begin(), frmLog->lines.end(),
                             [](const std::string &line) { return line.ends_with("Application started"); });
    };
    ASSERT_EQ(startLines(), 1);

    for (const bool on : {true, false}) {
        RunSettings([&] {
            ClickTab(0);
            Click(frmSettings->chbAlwaysOnTop);
            Click(frmSettings->btnApply);
        });
        // Offscreen there is no window manager: what it is told (_NET_WM_STATE_ABOVE)
        // is checked by the stay-on-top journey under openbox; here, Qt's own record.
        EXPECT_EQ(frmMain->windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
        // QWidget and QWindow each hold their own flags, so the widget's flag alone does not show
        // that the native window was told of the change.
        EXPECT_EQ(frmMain->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), on)
            << "the native window's flag kept in step";
    }
    EXPECT_EQ(counter.showings, 0);
    EXPECT_EQ(frmMain->winId(), native) << "the same native window";
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(startLines(), 1) << "a switch is no start";
    frmMain->removeEventFilter(&counter);
}

TEST_F(SettingsDialog, LogToFileStartsWithTheNextLineAndStopsWhenUnticked)
{
    const std::string log = ModuleFileNameWithExtension(".log");
    // Written while logging to a file is off. The line must not turn up later either, when the
    // file is started.
    CSingleton<CLog>::Instance()->Write("before");
    EXPECT_EQ(ReadFile(log), "");

    RunSettings([&] {
        ClickTab(1);
        Click(frmSettings->chbLogToFile);
        Click(frmSettings->btnApply);
    });
    EXPECT_TRUE(frmMain->settings.logToFile);
    CSingleton<CLog>::Instance()->Write("during");
    // Read directly after Write with no wait, so the line has to have reached the file by the time
    // Write returns.
    const std::string during = ReadFile(log);
    EXPECT_NE(during.find("  during"), std::string::npos) << during;
    EXPECT_EQ(during.find("before"), std::string::npos);

    RunSettings([&] {
        EXPECT_TRUE(frmSettings->chbLogToFile->isChecked());
        Click(frmSettings->chbLogToFile);
        Click(frmSettings->btnApply);
    });
    EXPECT_FALSE(frmMain->settings.logToFile);
    CSingleton<CLog>::Instance()->Write("after");
    // The whole content is compared, so the test fails if "after" is added and also if unticking
    // empties or rewrites the file.
    EXPECT_EQ(ReadFile(log), during);
}

TEST_F(SettingsDialog, LogToFileThenCancelChangesNothing)
{
    // The box is ticked when the dialog is cancelled, so a log line written afterwards would reach
    // the file if the tick had been applied while editing.
    RunSettings([&] {
        ClickTab(1);
        Click(frmSettings->chbLogToFile);
        Click(frmSettings->btnCancel);
    });
    EXPECT_FALSE(frmMain->settings.logToFile);
    CSingleton<CLog>::Instance()->Write("line");
    EXPECT_EQ(ReadFile(ModuleFileNameWithExtension(".log")), "");
}

// The later options: picked with the keyboard and the mouse, kept by Apply,
// dropped by Cancel, shown again as stored.
TEST_F(SettingsDialog, SafeStateAndEventLogApplyOrCancel)
{
    // The order of the entries matters as well as their text: index 2, "the first row's byte", is
    // what the test expects to be stored as SafeState::FirstRow.
    QStringList entries;
    for (int i = 0; i < frmSettings->cmbSafeState->count(); ++i)
        entries << frmSettings->cmbSafeState->itemText(i);
    EXPECT_EQ(entries, QStringList({"leave them as they are", "all low (0x00)", "the first row's byte"}));
    EXPECT_EQ(frmSettings->lblSafeState->text(), "When playing stops, set the data lines to");
    EXPECT_EQ(frmSettings->lblSafeState->buddy(), frmSettings->cmbSafeState);
    EXPECT_EQ(frmSettings->chbLogEvents->text(), "Log port and player events");

    RunSettings([&] {
        ClickTab(0);
        EXPECT_EQ(frmSettings->cmbSafeState->currentIndex(), 0);
        frmSettings->cmbSafeState->setFocus();
        // Two presses move the list from index 0 to index 2, passing over "all low (0x00)".
        QTest::keyClick(frmSettings->cmbSafeState, Qt::Key_Down);
        QTest::keyClick(frmSettings->cmbSafeState, Qt::Key_Down);
        ClickTab(1);
        Click(frmSettings->chbLogEvents);
        Click(frmSettings->btnApply);
    });
    EXPECT_EQ(frmMain->settings.safeState, SafeState::FirstRow);
    EXPECT_TRUE(frmMain->settings.logEvents);

    RunSettings([&] {
        EXPECT_EQ(frmSettings->cmbSafeState->currentIndex(), 2);
        EXPECT_TRUE(frmSettings->chbLogEvents->isChecked());
        frmSettings->cmbSafeState->setFocus();
        // Moves from index 2 to 1, and the click below unticks the event box. Both now differ from
        // the stored values, so the checks after Cancel would notice either edit if it were kept.
        QTest::keyClick(frmSettings->cmbSafeState, Qt::Key_Up);
        Click(frmSettings->chbLogEvents);
        Click(frmSettings->btnCancel);
    });
    EXPECT_EQ(frmMain->settings.safeState, SafeState::FirstRow);
    EXPECT_TRUE(frmMain->settings.logEvents);
}

// The serial page shows the stored settings, and Apply alone takes what the
// user set there: a rate picked from the list, the wait typed, the box unticked.
TEST_F(SettingsDialog, SerialSettingsApplyOrCancel)
{
    QStringList rates;
    for (int i = 0; i < frmSettings->cmbBaudRate->count(); ++i)
        rates << frmSettings->cmbBaudRate->itemText(i);
    EXPECT_EQ(rates, QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400",
                                  "460800", "921600"}));
    EXPECT_FALSE(frmSettings->cmbBaudRate->isEditable());
    EXPECT_EQ(frmSettings->lblBaudRate->buddy(), frmSettings->cmbBaudRate);
    EXPECT_EQ(frmSettings->lblOpenWait->text(), "Wait after opening:");
    EXPECT_EQ(frmSettings->lblOpenWait->buddy(), frmSettings->spnOpenWait);
    EXPECT_EQ(frmSettings->chbRaiseDtrRts->text(), "Raise DTR and RTS while the port is open");

    RunSettings([&] {
        ClickTab(2);
        EXPECT_EQ(frmSettings->cmbBaudRate->currentText(), "115200");
        EXPECT_EQ(frmSettings->spnOpenWait->value(), 0);
        EXPECT_TRUE(frmSettings->chbRaiseDtrRts->isChecked());
        frmSettings->cmbBaudRate->setFocus();
        // Four steps up from "115200" pass 57600, 38400 and 19200 and end on 9600, the rate
        // expected after Apply.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(frmSettings->cmbBaudRate, Qt::Key_Up);
        frmSettings->spnOpenWait->setFocus();
        // Ctrl+A selects the 0 already in the box, so the typed digits replace it. Without the
        // selection they would be inserted next to it, and typing before the 0 would give 20000.
        QTest::keyClick(frmSettings->spnOpenWait, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(frmSettings->spnOpenWait, "2000");
        Click(frmSettings->chbRaiseDtrRts);
        Click(frmSettings->btnApply);
    });
    EXPECT_EQ(frmMain->settings.baudRate, 9600u);
    EXPECT_EQ(frmMain->settings.openWaitMs, 2000);
    EXPECT_FALSE(frmMain->settings.raiseDtrRts);

    // The reopened page must show the applied values, not its first ones. Then the rate goes one
    // entry down the list, the wait one step up and the box is ticked again, so each of the three
    // differs from what is stored when Cancel is clicked.
    RunSettings([&] {
        EXPECT_EQ(frmSettings->cmbBaudRate->currentText(), "9600");
        EXPECT_EQ(frmSettings->spnOpenWait->value(), 2000);
        EXPECT_FALSE(frmSettings->chbRaiseDtrRts->isChecked());
        ClickTab(2);
        frmSettings->cmbBaudRate->setFocus();
        QTest::keyClick(frmSettings->cmbBaudRate, Qt::Key_Down);
        frmSettings->spnOpenWait->setFocus();
        QTest::keyClick(frmSettings->spnOpenWait, Qt::Key_Up);
        Click(frmSettings->chbRaiseDtrRts);
        Click(frmSettings->btnCancel);
    });
    EXPECT_EQ(frmMain->settings.baudRate, 9600u);
    EXPECT_EQ(frmMain->settings.openWaitMs, 2000);
    EXPECT_FALSE(frmMain->settings.raiseDtrRts);
}

} // namespace
