// TfrmAbout: the about box. Shows the product label, the running executable's
// fixed file version and the date and time the program was built; both texts
// are filled once, in the constructor. It has no other behaviour.
#pragma once

#include <QDialog>

#include <string>

class QFrame;
class QLabel;
class QPushButton;

// The fixed file version of the file at path as "major.minor.release.build",
// or "" when the file carries no readable version information.
std::string GetVersionText(const std::string &path);

class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget *owner = nullptr);

    QFrame *Panel1;
    QLabel *ProgramIcon;
    QLabel *ProductName;
    QLabel *Version;
    QLabel *lblVersion;
    QLabel *lblBuilt;
    QLabel *lblBuildTimestamp;
    QPushButton *OKButton;
};

extern TfrmAbout *frmAbout;
