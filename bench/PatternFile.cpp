// Pattern files at full size through the real main window: Save and Open of a
// 1,000,000-row pattern, Undo of an "Apply" on it (and Redo), with the peak
// resident memory of the whole process. Prints figures; targets: each under
// 1 s, the process under 250 MB at its peak.
#include "ProcStatus.h"
#include "app/Application.h"
#include "app/FormMain.h"
#include "ui/errors/MessageBox.h"
#include "ui/window/QuestionBox.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

template <typename Step>
void Measure(const char *what, Step step)
{
    QElapsedTimer timer;
    timer.start();
    const bool ok = step();
    std::printf("%-44s %8.3f s  %s  resident %6.1f MB\n", what, static_cast<double>(timer.nsecsElapsed()) / 1e9,
                ok ? "ok    " : "FAILED", StatusMegabytes("VmRSS"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("XDG_STATE_HOME", folder.path().toLocal8Bit());
    TApplication app(argc, argv);
    SetMessageBoxHook([](QWidget *, const std::string &text, const std::string &caption, UINT) {
        std::printf("(box \"%s\": %s)\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    SetQuestionHook([](const QString &, const QString &, const QStringList &buttons) {
        return static_cast<int>(buttons.indexOf("&Discard"));
    });
    ApplicationWindows windows;
    frmMain->show();
    app.processEvents();
    const QString path = folder.filePath("million.qpat");

    // A million rows with a running bit, ticked through the undo path's own
    // pattern replacement (as an Open would put them in place).
    frmMain->edRowsCount->setText("1000000");
    frmMain->btnSetRowsCount->click();
    {
        std::string text = "Quenlow pattern 1\nperiod 1 ms\n";
        for (int i = 0; i < 1'000'000; ++i)
            for (int bit = 7; bit >= 0; --bit)
                text += (bit == i % 8) ? (bit == 0 ? "1\n" : "1") : (bit == 0 ? "0\n" : "0");
        std::ofstream(path.toStdString(), std::ios::binary) << text;
    }
    std::printf("resident before the measured steps: %.1f MB\n", StatusMegabytes("VmRSS"));

    Measure("Open, 1,000,000 rows", [&] { return frmMain->OpenPatternFile(path); });
    app.processEvents();
    Measure("Save, 1,000,000 rows", [&] { return frmMain->SavePatternFile(folder.filePath("saved.qpat")); });
    Measure("Apply, 1,000,000 rows (for the undo below)", [&] {
        frmMain->btnSetRowsCount->click();
        return true;
    });
    app.processEvents();
    Measure("Undo of that Apply", [&] {
        frmMain->actEditUndo->trigger();
        return frmMain->patternStore.Copy()[9] == 0x02;
    });
    app.processEvents();
    Measure("Redo of that Apply", [&] {
        frmMain->actEditRedo->trigger();
        return frmMain->patternStore.Copy()[9] == 0;
    });
    std::printf("undo steps kept: %d (limit %d)\n", frmMain->document.history.Count(),
                frmMain->document.history.Limit());
    std::printf("peak resident (whole process): %.1f MB\n", StatusMegabytes("VmHWM"));
    return 0;
}
