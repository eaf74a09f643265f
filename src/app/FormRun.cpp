#include "app/FormRun.h"

#include "port/RunFigures.h"
#include "rig/Rig.h"
#include "ui/run/LatenessHistogram.h"
#include "ui/run/TraceView.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString Ms(std::int64_t ns)
{
    return QString("%1 ms").arg(static_cast<double>(ns) / 1e6, 0, 'f', 3);
}

// A crystal-timed port's step may be far under a millisecond.
QString Step(std::int64_t ns)
{
    if (ns % 1'000'000 == 0)
        return Ms(ns);
    return QString("%1 \u00b5s").arg(static_cast<double>(ns) / 1e3, 0, 'g', 6);
}

} // namespace

TfrmRun::TfrmRun(Rig &rig) : QWidget(nullptr), rig(rig)
{
    setObjectName("frmRun");
    setWindowTitle("Run");
    resize(760, 480);

    lblRun = new QLabel("No run yet.", this);
    lblRun->setObjectName("lblRun");
    btnFitAll = new QPushButton("&Fit All", this);
    btnFitAll->setObjectName("btnFitAll");
    chkInView = new QCheckBox("Figures for the part in &view", this);
    chkInView->setObjectName("chkInView");
    trcLines = new TraceView(rig.player.Record(), this);
    lblCursor = new QLabel(this);
    lblCursor->setObjectName("lblCursor");
    lblCursor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    hstLateness = new LatenessHistogram(this);
    lblFigures = new QLabel(this);
    lblFigures->setObjectName("lblFigures");
    lblFigures->setWordWrap(true);
    lblFigures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *top = new QHBoxLayout;
    top->addWidget(lblRun, 1);
    top->addWidget(chkInView);
    top->addWidget(btnFitAll);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(trcLines, 3);
    column->addWidget(lblCursor);
    column->addWidget(hstLateness, 1);
    column->addWidget(lblFigures);

    tmrRefresh = new QTimer(this);
    tmrRefresh->setInterval(RefreshMs);
    connect(tmrRefresh, &QTimer::timeout, this, &TfrmRun::Refresh);
    connect(btnFitAll, &QPushButton::clicked, this, [this] {
        trcLines->FitAll();
        trcLines->setFocus();
    });
    connect(chkInView, &QCheckBox::toggled, this, &TfrmRun::ShowFigures);
    connect(trcLines, &TraceView::ViewChanged, this, [this] {
        if (chkInView->isChecked())
            ShowFigures();
    });
    connect(trcLines, &TraceView::CursorChanged, this, &TfrmRun::ShowCursor);
}

void TfrmRun::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Refresh();
    tmrRefresh->start();
}

void TfrmRun::hideEvent(QHideEvent *event)
{
    tmrRefresh->stop();
    QWidget::hideEvent(event);
}

void TfrmRun::Refresh()
{
    const RunRecord &record = rig.Record();
    if (record.Total() == shownTotal && record.WallStart() == shownStart)
        return;
    shownTotal = record.Total();
    shownStart = record.WallStart();
    // Port lines have pins: data lines D0 to D7 are pins 2 to 9. An FTDI
    // interface's are its data bus, ADBUS0 to ADBUS7 on interface A.
    const bool pins = QString::fromStdString(rig.PortName()).startsWith("LPT");
    const CrystalPort *chip = rig.Crystal();
    QStringList labels;
    for (int bit = 0; bit < 8; ++bit) {
        if (chip)
            labels << QString("D%1 (%2DBUS%1)").arg(bit).arg(QChar(rig.CrystalInterface().letter));
        else
            labels << (pins ? QString("D%1 (pin %2)").arg(bit).arg(bit + 2) : QString("D%1").arg(bit));
    }
    trcLines->SetLineLabels(labels);
    if (record.Started()) {
        const QLocale locale;
        QString text = QString("Run of %1 started %2, a step every %3: %4 steps")
                           .arg(QString::fromStdString(rig.PortName()))
                           .arg(QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   record.WallStart().time_since_epoch())
                                                                   .count())
                                    .toString("yyyy-MM-dd HH:mm:ss"))
                           .arg(Step(record.PeriodNs()))
                           .arg(locale.toString(static_cast<qulonglong>(record.Total())));
        if (record.Size() < record.Total())
            text += QString(", the last %1 kept").arg(locale.toString(static_cast<qulonglong>(record.Size())));
        if (record.Lost() > 0)
            text += QString(", %1 lost").arg(locale.toString(static_cast<qulonglong>(record.Lost())));
        lblRun->setText(text + ".");
    }
    trcLines->RecordChanged();
    ShowFigures();
    ShowCursor();
}

void TfrmRun::ShowFigures()
{
    const RunRecord &record = rig.player.Record();
    const bool inView = chkInView->isChecked();
    const std::size_t first = inView ? FirstAtOrAfter(record, trcLines->ViewFrom()) : 0;
    const std::size_t last = inView ? FirstAtOrAfter(record, trcLines->ViewTo()) : record.Size();
    const LatenessFigures figures = Lateness(record, first, last);
    const QLocale locale;
    QString words = QString("Lateness of %1 (%2 steps written): ")
                        .arg(inView ? "the steps in view" : "the whole run")
                        .arg(locale.toString(static_cast<qulonglong>(figures.written)));
    if (figures.written == 0)
        words += "none yet";
    else
        words += QString("p50 %1, p99 %2, worst %3").arg(Ms(figures.p50Ns), Ms(figures.p99Ns), Ms(figures.worstNs));
    words += QString("; %1 deadlines skipped").arg(locale.toString(static_cast<qulonglong>(figures.skipped)));
    if (figures.failed > 0)
        words += QString("; %1 writes failed").arg(locale.toString(static_cast<qulonglong>(figures.failed)));
    words += ".";
    lblFigures->setText(words);
    hstLateness->SetFigures(figures, words);
}

void TfrmRun::ShowCursor()
{
    const QString text = trcLines->CursorText();
    lblCursor->setText(text.isEmpty() ? "Point at the lines, or press comma or full stop, to read a step." : text);
}
