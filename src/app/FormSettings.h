// TfrmSettings: the settings dialog.
#pragma once

#include "app/Settings.h"

#include <QDialog>

class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget *owner = nullptr);

    AppSettings *liveSettings = nullptr;
    AppSettings editedSettings{};
};

extern TfrmSettings *frmSettings;
