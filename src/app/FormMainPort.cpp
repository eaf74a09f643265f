// The port channel's handlers: opening and closing the port the user picked,
// the status line, and the warning box for a failed system call. GUI thread only.
#include "app/FormMain.h"

#include "platform/errors/LastError.h"
#include "ui/errors/MessageBox.h"
#include "ui/window/StatusLine.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <string>

HANDLE TfrmMain::portHandle() const
{
    ScopedLock<Mutex> guard(portChannel.Lock());
    return portChannel.Handle();
}

void TfrmMain::btnOpenClick(QObject *)
{
    const PortChannel::OpenResult result = portChannel.Open(cbLpt->currentText().toStdString());
    switch (result.stage) {
    case PortChannel::OpenStage::OpenFailed:
        ReportError("Could not open LPT port", result.error);
        return;
    case PortChannel::OpenStage::TimeoutsFailed:
        ReportError("SetCommTimeouts failed", result.error);
        return;
    case PortChannel::OpenStage::Opened:
        break;
    }
    SetStatus("%s opened", cbLpt->currentText().toLocal8Bit().constData());
}

void TfrmMain::btnCloseClick(QObject *)
{
    portChannel.Close();
    SetStatus("Port closed");
}

void TfrmMain::tmrStartupTimer(QObject *)
{
    tmrStartup->stop();
    btnOpenClick(nullptr);
}

void TfrmMain::ReportError(const char *message, DWORD errorCode)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                   errorCode, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    const std::string fallback = "Unknown error " + std::to_string(errorCode);
    MessageBoxA(this, text ? text : fallback.c_str(), message ? message : "", MB_OK | MB_ICONEXCLAMATION);
    LocalFree(text);
}

void TfrmMain::SetStatus(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    SetStatusLineText(StatusBar, QString::fromLocal8Bit(text.c_str()));
}
