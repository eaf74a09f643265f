// The port channel: opening and closing the port the user picked, the status
// line, and the warning box for a failed system call. GUI thread only.
#include "app/FormMain.h"

#include "platform/errors/LastError.h"
#include "platform/errors/MessageBox.h"
#include "platform/port/PortFile.h"
#include "platform/window/StatusLine.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

constexpr COMMTIMEOUTS PortTimeouts{MAXDWORD, 3000, 3000, 3000, 3000};

} // namespace

void TfrmMain::btnOpenClick(QObject *)
{
    const std::string device = cbLpt->currentText().toStdString();
    HANDLE opened;
    {
        // The player must never write through the handle being closed here.
        ScopedLock<Mutex> lock(patternMutex);
        if (portHandle != INVALID_HANDLE_VALUE)
            CloseHandle(portHandle);
        portHandle = CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
        opened = portHandle;
    }
    if (opened == INVALID_HANDLE_VALUE) {
        ReportLastError("Could not open LPT port");
        return;
    }
    if (!SetCommTimeouts(opened, &PortTimeouts)) {
        ReportLastError("SetCommTimeouts failed");
        return;
    }
    SetStatus("%s opened", cbLpt->currentText().toLocal8Bit().constData());
}

void TfrmMain::btnCloseClick(QObject *)
{
    {
        ScopedLock<Mutex> lock(patternMutex);
        if (portHandle != INVALID_HANDLE_VALUE)
            CloseHandle(portHandle);
        portHandle = INVALID_HANDLE_VALUE;
    }
    SetStatus("Port closed");
}

void TfrmMain::tmrStartupTimer(QObject *)
{
    tmrStartup->stop();
    btnOpenClick(nullptr);
}

void TfrmMain::ReportLastError(const char *message)
{
    ReportError(message, GetLastError());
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
