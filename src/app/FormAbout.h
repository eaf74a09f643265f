// TfrmAbout: the about box with the file version and the build's date and time.
#pragma once

#include <QDialog>

class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *owner = nullptr);
};

extern TfrmAbout *frmAbout;
