#include "app/FormAbout.h"

#include "app/BuildStamp.h"
#include "platform/files/ModulePath.h"
#include "platform/version/VersionInfo.h"
#include "ui/window/FormLayout.h"
#include "ui/window/ProgramIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <vector>

TfrmAbout *frmAbout = nullptr;

std::string GetVersionText(const std::string &path)
{
    std::string result;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return result;

    std::vector<char> block(size);
    if (GetFileVersionInfoA(path.c_str(), handle, size, block.data())) {
        void *value = nullptr;
        UINT length = 0;
        if (VerQueryValueA(block.data(), "\\", &value, &length) && value != nullptr &&
            length >= sizeof(VS_FIXEDFILEINFO)) {
            const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
            result = std::to_string(info->dwFileVersionMS >> 16) + "." +
                     std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
                     std::to_string(info->dwFileVersionLS >> 16) + "." + std::to_string(info->dwFileVersionLS & 0xFFFF);
        }
    }
    return result;
}

TfrmAbout::TfrmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName("frmAbout");
    setWindowTitle("About");
    setFont(LayoutFont("MS Sans Serif", 11));
    setFixedSize(298, 213);

    Panel1 = Place(new QFrame(this), "Panel1", 8, 8, 281, 161);
    // A lowered outer and a raised inner bevel: the etched frame.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    ProgramIcon = Place(new QLabel(Panel1), "ProgramIcon", 8, 8, 65, 57);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ProgramIconPixmap(64));

    ProductName = Place(new QLabel("Orvanel", Panel1), "ProductName", 88, 8);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    ProductName->adjustSize();
    Version = Place(new QLabel("Version", Panel1), "Version", 88, 27);
    lblVersion = Place(new QLabel("", Panel1), "lblVersion", 146, 27);
    lblBuilt = Place(new QLabel("Built", Panel1), "lblBuilt", 88, 46);
    lblBuildTimestamp = Place(new QLabel("", Panel1), "lblBuildTimestamp", 146, 46);

    OKButton = Place(new QPushButton("OK", this), "OKButton", 111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    CentreWindow(this, CentreArea::PrimaryScreen);

    lblVersion->setText(QString::fromStdString(GetVersionText(ModuleFileName())));
    lblVersion->adjustSize();
    lblBuildTimestamp->setText(BuildTimestamp());
    lblBuildTimestamp->adjustSize();
}

// Stands in where the executable brings no stamp of its own (the tests).
__attribute__((weak)) const char *BuildTimestamp()
{
    return __DATE__ ", " __TIME__;
}
