#include "port/Player.h"

#include "app/FormMain.h"

std::atomic<UINT> timerId{0};
std::atomic<std::int32_t> currentPosition{-1};

void PlayerStep(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
}

void PlayerStartUp()
{
}

void PlayerShutDown()
{
}

void TfrmMain::btnStartClick(QObject *)
{
}

void TfrmMain::btnStopClick(QObject *)
{
}

void TfrmMain::tmrUpdatePositionTimer(QObject *)
{
}

void TfrmMain::ReportWriteError(unsigned errorCode)
{
    ReportError("Write error", errorCode);
}
