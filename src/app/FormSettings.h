// TfrmSettings: the settings dialog. It edits a working copy of the whole
// settings record and commits it in one step: Apply copies editedSettings over
// the record liveSettings points to, Cancel and the close box drop it. Every
// way out ends the modal loop with the same result. The dialog never touches
// the INI file, the log or the main window; its caller applies the options.
#pragma once

#include "app/Settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget *owner = nullptr);

    QTabWidget *pcGeneral;
    QWidget *TabSheet1;
    QCheckBox *chbAlwaysOnTop;
    QLabel *lblSafeState;
    QComboBox *cmbSafeState; // entries in SafeState's order
    QWidget *pcLogging;
    QCheckBox *chbLogToFile;
    QCheckBox *chbLogEvents;
    QCheckBox *chbRemoteControl;
    QLabel *lblUiCapacity;
    QComboBox *cmbMaxUiLogLines;
    // "Serial ports": how a port that is a serial line is set when it opens.
    QWidget *pcSerial;
    QLabel *lblBaudRate;
    QComboBox *cmbBaudRate; // SerialBaudRates, in order
    QLabel *lblOpenWait;
    QSpinBox *spnOpenWait; // ms, 0 to MaxOpenWaitMs
    QLabel *lblOpenWaitMs;
    QLabel *lblOpenWaitHint;
    QCheckBox *chbRaiseDtrRts;
    QWidget *pnlBottom;
    QPushButton *btnApply;
    QPushButton *btnCancel;

    // Set by the caller before every showing; the dialog is never shown without it.
    AppSettings *liveSettings = nullptr;
    AppSettings editedSettings{};

    void FormShow(QObject *Sender);
    void chbAlwaysOnTopClick(QObject *Sender);
    void cmbMaxUiLogLinesChange(QObject *Sender);
    void cmbSafeStateChange(QObject *Sender);
    void btnApplyClick(QObject *Sender);
    void btnCancelClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

extern TfrmSettings *frmSettings;
