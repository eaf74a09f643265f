/*
 * Builds the dialog in code, fills its controls from a working copy when it is shown, and gathers
 * them back when Apply is clicked. Values reach the working copy by two paths: the always-on-top
 * box, the safe state and the log line count are written by their handlers on a change, the others
 * are read from their controls at Apply. showEvent runs FormShow first, so Apply starts from the
 * live record's values. A new option needs a control in the constructor, a line in FormShow, and
 * either a handler or a line in btnApplyClick.
 */
#include "app/FormSettings.h"

#include "app/RemoteControl.h"
#include "common/IntegerText.h"
#include "ui/window/FormLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmSettings *frmSettings = nullptr;

namespace {

// The entry's text is the only source of its value, so it must stay a bare decimal number: "5000"
// gives 5000.
std::uint32_t EntryValue(const QString &text)
{
    // Every entry is a decimal number, so the default is never used.
    return static_cast<std::uint32_t>(StrToIntDef(text.toStdString(), 0));
}

} // namespace

TfrmSettings::TfrmSettings(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("frmSettings");
    setWindowTitle("Settings");
    setFont(LayoutFont("Tahoma", 11));
    setFixedSize(341, 251);

    pcGeneral = new QTabWidget(this);
    pcGeneral->setObjectName("pcGeneral");

    // The pages start without a parent; addTab hands each one to the tab widget, which then owns
    // it and its controls.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    chbAlwaysOnTop = Place(new QCheckBox("Window always on top", TabSheet1), "chbAlwaysOnTop", 8, 8);
    lblSafeState = Place(new QLabel("When playing stops, set the data lines to", TabSheet1), "lblSafeState", 8, 40);
    cmbSafeState = new QComboBox(TabSheet1);
    cmbSafeState->setObjectName("cmbSafeState");
    cmbSafeState->setEditable(false);
    cmbSafeState->addItems({"leave them as they are", "all low (0x00)", "the first row's byte"});
    cmbSafeState->setGeometry(8, 60, 200, 21);
    lblSafeState->setBuddy(cmbSafeState);
    chbRemoteControl = Place(new QCheckBox("Let other programs on this desktop control Quenlow", TabSheet1),
                             "chbRemoteControl", 8, 96);
    // Windows has no session bus to offer the control on.
    chbRemoteControl->setEnabled(RemoteControl::Available());
    pcGeneral->addTab(TabSheet1, "General");

    pcLogging = new QWidget;
    pcLogging->setObjectName("pcLogging");
    chbLogToFile = Place(new QCheckBox("Log to file", pcLogging), "chbLogToFile", 8, 8);
    lblUiCapacity = Place(new QLabel("Visible (buffered) log lines in log window:", pcLogging), "lblUiCapacity", 8, 40);
    cmbMaxUiLogLines = new QComboBox(pcLogging);
    cmbMaxUiLogLines->setObjectName("cmbMaxUiLogLines");
    cmbMaxUiLogLines->setEditable(false);
    cmbMaxUiLogLines->addItems({"100", "200", "500", "1000", "2000", "5000", "10000"});
    // Placed from the label's right edge, so the list follows the width of the text. For a label
    // 210 pixels wide at x 8, right() is 217 and the list starts at 225.
    cmbMaxUiLogLines->setGeometry(lblUiCapacity->geometry().right() + 8, 36, 65, 21);
    chbLogEvents = Place(new QCheckBox("Log port and player events", pcLogging), "chbLogEvents", 8, 72);
    pcGeneral->addTab(pcLogging, "Logging");

    pcSerial = new QWidget;
    pcSerial->setObjectName("pcSerial");
    lblBaudRate = Place(new QLabel("Baud rate:", pcSerial), "lblBaudRate", 8, 12);
    cmbBaudRate = new QComboBox(pcSerial);
    cmbBaudRate->setObjectName("cmbBaudRate");
    cmbBaudRate->setEditable(false);
    for (const std::uint32_t rate : SerialBaudRates)
        cmbBaudRate->addItem(QString::number(rate));
    cmbBaudRate->setGeometry(136, 8, 80, 21);
    lblBaudRate->setBuddy(cmbBaudRate);
    lblOpenWait = Place(new QLabel("Wait after opening:", pcSerial), "lblOpenWait", 8, 44);
    spnOpenWait = new QSpinBox(pcSerial);
    spnOpenWait->setObjectName("spnOpenWait");
    // The range also clamps values set from code, so a stored wait outside it shows as the nearest
    // limit, and Apply then stores that limit.
    spnOpenWait->setRange(0, MaxOpenWaitMs);
    spnOpenWait->setSingleStep(100);
    spnOpenWait->setGeometry(136, 40, 80, 21);
    lblOpenWait->setBuddy(spnOpenWait);
    lblOpenWaitMs = Place(new QLabel("ms", pcSerial), "lblOpenWaitMs", 222, 44);
    lblOpenWaitHint = new QLabel("Boards that reset when the port opens need about 2000 ms.", pcSerial);
    lblOpenWaitHint->setObjectName("lblOpenWaitHint");
    lblOpenWaitHint->setWordWrap(true);
    lblOpenWaitHint->setGeometry(8, 66, 320, 32);
    chbRaiseDtrRts =
        Place(new QCheckBox("Raise DTR and RTS while the port is open", pcSerial), "chbRaiseDtrRts", 8, 104);
    pcGeneral->addTab(pcSerial, "Serial ports");
    // Chosen once, here: FormShow leaves the current page alone, so a dialog shown again opens on
    // the page last used.
    pcGeneral->setCurrentWidget(pcLogging);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(37);
    btnApply = Place(new QPushButton("Apply", pnlBottom), "btnApply", 176, 6, 75, 25);
    btnCancel = Place(new QPushButton("Cancel", pnlBottom), "btnCancel", 258, 6, 75, 25);
    // Neither is a default button: Enter does nothing special.
    for (QPushButton *button : {btnApply, btnCancel}) {
        // Push buttons inside a QDialog are auto-default unless told otherwise, so clearing the
        // default flag alone would still let Enter press one of them.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pcGeneral, 1);
    layout->addWidget(pnlBottom);

    // Each call puts its second widget right after its first, so the calls form one chain and must
    // stay in this order. They come after addTab because both widgets of a pair must already
    // belong to the same window.
    setTabOrder(pcGeneral, chbAlwaysOnTop);
    setTabOrder(chbAlwaysOnTop, cmbSafeState);
    setTabOrder(cmbSafeState, chbRemoteControl);
    setTabOrder(chbRemoteControl, cmbMaxUiLogLines);
    setTabOrder(cmbMaxUiLogLines, chbLogToFile);
    setTabOrder(chbLogToFile, chbLogEvents);
    setTabOrder(chbLogEvents, cmbBaudRate);
    setTabOrder(cmbBaudRate, spnOpenWait);
    setTabOrder(spnOpenWait, chbRaiseDtrRts);
    setTabOrder(chbRaiseDtrRts, btnApply);
    setTabOrder(btnApply, btnCancel);

    // Every change of state runs the click handler, as a click does: a change
    // made from code or through an accessible Toggle action too.
    connect(chbAlwaysOnTop, &QCheckBox::toggled, this, [this] { chbAlwaysOnTopClick(chbAlwaysOnTop); });
    connect(chbLogToFile, &QCheckBox::toggled, this, [this] { chbAlwaysOnTopClick(chbLogToFile); });
    // activated: the user's picks only, never a selection made from code.
    connect(cmbMaxUiLogLines, &QComboBox::activated, this, [this] { cmbMaxUiLogLinesChange(cmbMaxUiLogLines); });
    connect(cmbSafeState, &QComboBox::activated, this, [this] { cmbSafeStateChange(cmbSafeState); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(btnApply); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(btnCancel); });

    CentreWindow(this, CentreArea::Desktop);
}

void TfrmSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, as when a minimized window is
    // restored. Loading again then would throw away the user's edits.
    if (!event->spontaneous())
        FormShow(this);
}

void TfrmSettings::keyPressEvent(QKeyEvent *event)
{
    // Esc is no cancel key here; only the buttons and the close box close.
    if (event->key() == Qt::Key_Escape) {
        // Handled before QDialog sees it, since its own key handler rejects the dialog on Esc.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSettings::FormShow(QObject * /*Sender*/)
{
    // The copy comes before any control is set, because the controls are filled from it and the
    // handlers write into it.
    if (liveSettings != nullptr)
        editedSettings = *liveSettings;

    // A box whose state changes here runs the click handler, which writes back
    // the working copy's own alwaysOnTop: the copy stays as copied.
    chbAlwaysOnTop->setChecked(editedSettings.alwaysOnTop);
    // Must follow the line for chbAlwaysOnTop. Toggling this box makes the handler store that
    // box's state, which would otherwise still be the one from the previous showing and would
    // overwrite the value just copied.
    chbLogToFile->setChecked(editedSettings.logToFile);
    chbLogEvents->setChecked(editedSettings.logEvents);
    chbRemoteControl->setChecked(editedSettings.remoteControl);
    cmbSafeState->setCurrentIndex(static_cast<int>(editedSettings.safeState));
    // A rate that is not in the list gives index -1, an empty choice, which btnApplyClick leaves
    // out.
    cmbBaudRate->setCurrentIndex(cmbBaudRate->findText(QString::number(editedSettings.baudRate)));
    spnOpenWait->setValue(editedSettings.openWaitMs);
    chbRaiseDtrRts->setChecked(editedSettings.raiseDtrRts);

    // The first entry at least as large as the stored capacity, else the last.
    // The working copy keeps the stored number until the user picks an entry.
    cmbMaxUiLogLines->setCurrentIndex(-1);
    // With 300 stored, 100 and 200 are too small and 500 is selected; with 20000 stored no entry
    // is large enough and the last, 10000, stays selected. The first match is the closest one only
    // while the entries ascend.
    int selected = cmbMaxUiLogLines->count() - 1;
    for (int i = 0; i < cmbMaxUiLogLines->count(); ++i) {
        if (EntryValue(cmbMaxUiLogLines->itemText(i)) >= editedSettings.maxUiLogLines) {
            selected = i;
            break;
        }
    }
    cmbMaxUiLogLines->setCurrentIndex(selected);
}

void TfrmSettings::chbAlwaysOnTopClick(QObject * /*Sender*/)
{
    // Reads chbAlwaysOnTop whichever box was toggled, so a toggle of chbLogToFile just stores the
    // same value again.
    editedSettings.alwaysOnTop = chbAlwaysOnTop->isChecked();
}

void TfrmSettings::cmbMaxUiLogLinesChange(QObject * /*Sender*/)
{
    // Picking the entry already shown counts as a pick too: a stored 300 shown as 500 becomes 500
    // once the user chooses 500.
    editedSettings.maxUiLogLines = EntryValue(cmbMaxUiLogLines->currentText());
}

void TfrmSettings::cmbSafeStateChange(QObject * /*Sender*/)
{
    // The index is the enum value, so a new or moved entry needs the same change in SafeState.
    editedSettings.safeState = static_cast<SafeState>(cmbSafeState->currentIndex());
}

void TfrmSettings::btnApplyClick(QObject * /*Sender*/)
{
    editedSettings.logToFile = chbLogToFile->isChecked();
    editedSettings.logEvents = chbLogEvents->isChecked();
    editedSettings.remoteControl = chbRemoteControl->isChecked();
    // The loaded rate is always an entry, so a list without a choice keeps it.
    if (cmbBaudRate->currentIndex() >= 0)
        editedSettings.baudRate = EntryValue(cmbBaudRate->currentText());
    // Takes in text still being typed, so that value() returns what the box shows.
    spnOpenWait->interpretText();
    editedSettings.openWaitMs = spnOpenWait->value();
    editedSettings.raiseDtrRts = chbRaiseDtrRts->isChecked();
    // The whole record is assigned; fields without a control here go back with the values FormShow
    // copied.
    if (liveSettings != nullptr)
        *liveSettings = editedSettings;
    reject();
}

void TfrmSettings::btnCancelClick(QObject * /*Sender*/)
{
    // The edits stay in the working copy, but the next FormShow copies the live record over them.
    reject();
}
