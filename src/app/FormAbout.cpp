#include "app/FormAbout.h"

#include "app/BuildStamp.h"
#include "platform/files/ModulePath.h"
#include "platform/version/VersionInfo.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <vector>

TfrmAbout *frmAbout = nullptr;

namespace {

QLabel *PlaceLabel(const char *name, const char *text, QWidget *parent, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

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
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(298, 213);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(8, 8, 281, 161);
    // A lowered outer and a raised inner bevel: the etched frame.
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setScaledContents(true);

    ProductName = PlaceLabel("ProductName", "Orvanel", Panel1, 88, 8);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    ProductName->adjustSize();
    Version = PlaceLabel("Version", "Version", Panel1, 88, 27);
    lblVersion = PlaceLabel("lblVersion", "", Panel1, 146, 27);
    lblBuilt = PlaceLabel("lblBuilt", "Built", Panel1, 88, 46);
    lblBuildTimestamp = PlaceLabel("lblBuildTimestamp", "", Panel1, 146, 46);

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area(QPoint(), size());
        area.moveCenter(screen->geometry().center());
        move(area.topLeft());
    }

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
