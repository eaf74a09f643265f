/*
 * Appends each log line under linesMutex, drops the oldest once the count passes maxLines, and
 * raises linesChanged to mark that the deque differs.
 */
#include "log/FormLog.h"

TfrmLog *frmLog = nullptr;

TfrmLog::TfrmLog(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName("frmLog");
    setWindowTitle("Log");
}

TfrmLog::~TfrmLog() = default;

void TfrmLog::AddLine(const char *line)
{
    ScopedLock<Mutex> lock(linesMutex);
    lines.emplace_back(line);
    if (lines.size() > static_cast<std::size_t>(maxLines.load()))
        lines.pop_front();
    linesChanged = true;
}

void TfrmLog::SetMaxLines(std::int32_t count)
{
    maxLines = count < 0 ? 1024 : count;
}
