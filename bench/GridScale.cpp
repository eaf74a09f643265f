// Scale of the pattern editor: "Apply" with a thousand, a hundred thousand and
// a million rows through the real main window (time and resident memory), and
// one full repaint of the visible grid at the top and in the middle of the
// pattern, and in a tall window. Prints figures; targets: a million rows applied in under 1 s and
// under 150 MB resident, a repaint under 5 ms whatever the row count.
#include "ProcStatus.h"
#include "app/Application.h"
#include "app/FormMain.h"
#include "app/Gridutils.h"
#include "ui/errors/MessageBox.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Median of several full repaints of the grid's visible area, in milliseconds.
double RepaintMilliseconds(TStringGrid *grid)
{
    std::vector<double> times;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer timer;
        timer.start();
        grid->viewport()->repaint();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    SetMessageBoxHook([](QWidget *, const std::string &text, const std::string &caption, UINT) {
        std::printf("(box \"%s\": %s)\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    ApplicationWindows windows;
    frmMain->show();
    QElapsedTimer waited;
    waited.start();
    while (!(frmMain->windowHandle() && frmMain->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // No port is needed to measure the editor.
    frmMain->tmrStartup->stop();
    TStringGrid *grid = frmMain->Grid;
    std::printf("start: resident %.1f MB, visible data rows %d\n", StatusMegabytes("VmRSS"), grid->VisibleRowCount());

    for (const int rows : {1'000, 100'000, 1'000'000}) {
        frmMain->edRowsCount->setText(QString::number(rows));
        QElapsedTimer timer;
        timer.start();
        frmMain->btnSetRowsCountClick(frmMain->btnSetRowsCount);
        const double applyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents();
        const double settledMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        // Some ticks, so that the repaint draws both kinds of box.
        for (int row = grid->FixedRows(); row < grid->FixedRows() + 40 && row < grid->RowCount(); row += 3)
            SetCellChecked(grid, 1 + row % 8, row, true);
        grid->SetTopRow(grid->FixedRows());
        const double topMs = RepaintMilliseconds(grid);
        grid->SetTopRow(grid->RowCount() / 2);
        grid->SetRow(grid->RowCount() / 2);
        const double middleMs = RepaintMilliseconds(grid);
        grid->SetTopRow(grid->FixedRows());

        std::printf("%9d rows: apply %7.1f ms (%7.1f ms with its repaint), resident %6.1f MB (peak %6.1f MB), "
                    "repaint %.2f ms at the top, %.2f ms in the middle\n",
                    rows, applyMs, settledMs, StatusMegabytes("VmRSS"), StatusMegabytes("VmHWM"), topMs, middleMs);
    }

    // A tall window shows many more cells per repaint.
    frmMain->resize(frmMain->width(), 1200);
    QCoreApplication::processEvents();
    grid->SetTopRow(grid->RowCount() / 2);
    std::printf("tall window, %d visible data rows: repaint %.2f ms\n", grid->VisibleRowCount(),
                RepaintMilliseconds(grid));

    frmMain->edRowsCount->setText("20");
    frmMain->btnSetRowsCountClick(frmMain->btnSetRowsCount);
    QCoreApplication::processEvents();
    std::printf("back to 20 rows: resident %.1f MB\n", StatusMegabytes("VmRSS"));
    return 0;
}
