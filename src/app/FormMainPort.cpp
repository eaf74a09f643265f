// The port channel's handlers: opening and closing the port the user picked
// (closing sets the safe state first), the wait after a serial line opens, the
// status line, the event log's lines and the warning box for a failed system
// call. GUI thread only.
#include "app/FormMain.h"

#include "log/Log.h"
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "ui/errors/MessageBox.h"
#include "ui/port/PortListBox.h"
#include "ui/window/StatusLine.h"

#include <QStatusBar>
#include <QTimer>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

HANDLE TfrmMain::portHandle() const
{
    ScopedLock<Mutex> guard(portChannel.Lock());
    return portChannel.Handle();
}

void TfrmMain::btnOpenClick(QObject *)
{
    const std::string name = cbLpt->CurrentName();
    portName = name;
    settings.port = name;
    const std::string device = ResolveDeviceName(name.c_str());
    // Opening closes the port in use first, which is a Close like any other.
    if (portChannel.IsOpen())
        ClosePort();
    const PortChannel::OpenResult result = portChannel.Open(name, {settings.baudRate, settings.raiseDtrRts});
    switch (result.stage) {
    case PortChannel::OpenStage::OpenFailed:
        LogEvent("%s refused (%s): %s", name.c_str(), device.c_str(), SystemErrorText(result.error).c_str());
        ReportError("Could not open LPT port", result.error);
        return;
    case PortChannel::OpenStage::CommStateFailed:
        LogEvent("%s refused its serial settings (%s, %u baud): %s", name.c_str(), device.c_str(),
                 static_cast<unsigned>(settings.baudRate), SystemErrorText(result.error).c_str());
        ReportError("SetCommState failed", result.error);
        return;
    case PortChannel::OpenStage::TimeoutsFailed:
    case PortChannel::OpenStage::Opened:
        break;
    }
    // A board that resets when its port opens misses what comes before it is up again.
    if (result.serial && settings.openWaitMs > 0)
        tmrOpenWait->start(settings.openWaitMs);
    char baud[32] = "";
    if (result.serial)
        std::snprintf(baud, sizeof baud, ", %u baud", static_cast<unsigned>(settings.baudRate));
    if (result.stage == PortChannel::OpenStage::TimeoutsFailed) {
        LogEvent("%s opened (%s%s), but its time-outs could not be set: %s", name.c_str(), device.c_str(), baud,
                 SystemErrorText(result.error).c_str());
        ReportError("SetCommTimeouts failed", result.error);
        return;
    }
    LogEvent("%s opened (%s%s)", name.c_str(), device.c_str(), baud);
    SetStatus("%s opened", name.c_str());
}

void TfrmMain::btnCloseClick(QObject *)
{
    ClosePort();
    SetStatus("Port closed");
}

void TfrmMain::ClosePort()
{
    tmrOpenWait->stop();
    startAfterWait = false;
    if (!portChannel.IsOpen())
        return;
    if (settings.safeState != SafeState::Leave) {
        // A step after the safe byte would undo it: with a safe state chosen,
        // closing the port also ends playing.
        StopPlaying();
        if (const DWORD error = WriteSafeState(); error != 0)
            LogEvent("Safe state not set: %s", SystemErrorText(error).c_str());
    }
    portChannel.Close();
    LogEvent("Port closed");
}

void TfrmMain::LogEvent(const char *format, ...)
{
    if (!settings.logEvents)
        return;
    va_list arguments;
    va_start(arguments, format);
    char text[CLog::MaxMessageLength + 1];
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    CSingleton<CLog>::Instance()->Write("%s", text);
}

void TfrmMain::tmrStartupTimer(QObject *)
{
    tmrStartup->stop();
    btnOpenClick(nullptr);
}

void TfrmMain::tmrOpenWaitTimer(QObject *)
{
    if (std::exchange(startAfterWait, false))
        btnStartClick(nullptr);
}

std::string TfrmMain::SystemErrorText(DWORD errorCode)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                   errorCode, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = text ? text : "Unknown error " + std::to_string(errorCode);
    LocalFree(text);
    // Windows ends its texts in CR LF, which would split a log line in two.
    result.erase(result.find_last_not_of(" \t\r\n") + 1);
    return result;
}

void TfrmMain::ReportError(const char *message, DWORD errorCode)
{
    const std::string body = portName + ": " + SystemErrorText(errorCode);
    MessageBoxA(this, body.c_str(), message ? message : "", MB_OK | MB_ICONEXCLAMATION);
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
    SetStatusLineText(StatusBar, QString::fromUtf8(text.c_str()));
}
