// TfrmLog: the log window. It keeps its own bounded copy of the log lines,
// fed by AddLine from any thread, and shows them in an owner-data list: the
// view holds no item per line and asks ListViewData for each row it paints.
//
// linesMutex guards lines and the list's item count; linesChanged and
// maxLines are atomics because they are read or written outside that lock.
// Everything but AddLine and SetMaxLines belongs to the GUI thread. This
// window never takes another lock of the program while it holds linesMutex.
#pragma once

#include "common/Mutex.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

class QListView;
class QPushButton;
class QTimer;
class LogLinesModel;

// The row an owner-data list asks about, and the caption to show for it.
struct TListItem
{
    int Index = 0;
    QString Caption;
};

class TfrmLog : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmLog(QWidget *owner = nullptr);
    ~TfrmLog() override;

    // Any thread: keeps a copy of line, dropping the oldest line held when
    // there are then more than maxLines (one line in, at most one out).
    void AddLine(const char *line);
    // Any thread: the capacity for the next AddLine; a negative count gives 1024.
    void SetMaxLines(std::int32_t count);

    void tmrUpdateTimer(QObject *Sender);
    void ListViewData(QObject *Sender, TListItem *Item);
    void btnClearClick(QObject *Sender);
    void FormClose(QObject *Sender);

    QListView *ListView;
    QWidget *pnlBottom;
    QPushButton *btnClear;
    QTimer *tmrUpdate;

    Mutex linesMutex;
    std::deque<std::string> lines;
    std::atomic<bool> linesChanged{false};
    std::atomic<std::int32_t> maxLines{1024};

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Sets the list's item count and repaints its rows; linesMutex held.
    void RefreshListView(int itemCount);

    LogLinesModel *listModel;
};

extern TfrmLog *frmLog;
