#include "app/FormAbout.h"

TfrmAbout *frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget *owner) : QDialog(owner)
{
    setObjectName("frmAbout");
    setWindowTitle("About");
}
