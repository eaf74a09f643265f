// TfrmLog: the log window. Keeps its own bounded copy of the log lines.
#pragma once

#include "common/Mutex.h"

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

class TfrmLog : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmLog(QWidget *owner = nullptr);
    ~TfrmLog() override;

    // Receiver of the application log's lines; callable from any thread.
    void AddLine(const char *line);
    // A negative count selects 1024.
    void SetMaxLines(std::int32_t count);

    Mutex linesMutex;
    std::deque<std::string> lines;
    std::atomic<bool> linesChanged{false};
    std::atomic<int> maxLines{1024};
};

extern TfrmLog *frmLog;
