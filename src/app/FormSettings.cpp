#include "app/FormSettings.h"

TfrmSettings *frmSettings = nullptr;

TfrmSettings::TfrmSettings(QWidget *owner) : QDialog(owner)
{
    setObjectName("frmSettings");
    setWindowTitle("Settings");
}
