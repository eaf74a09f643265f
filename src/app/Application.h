// The entry routine: sets up the application object, creates the four windows
// in order, runs the message loop and destroys the windows newest first.
#pragma once

#include "port/ftdi/CrystalPort.h"

#include <QApplication>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TfrmAbout;
class TfrmLog;
class TfrmMain;
class TfrmSettings;

// QApplication that shows an exception escaping an event handler in the
// standard exception box and carries on, instead of ending the process.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The standard exception box: the application title as caption, the message as body.
void ShowException(const std::exception *error);

// Creates frmMain, frmSettings, frmAbout and frmLog in that order, and destroys
// them in the reverse order; the window pointers are valid while it lives.
class ApplicationWindows
{
public:
    ApplicationWindows();
    ~ApplicationWindows();
    ApplicationWindows(const ApplicationWindows &) = delete;
    ApplicationWindows &operator=(const ApplicationWindows &) = delete;

private:
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmAbout> about;
    std::unique_ptr<TfrmLog> log;
};

// What a test program puts in place of the FTDI devices before the windows
// list or open a port; an empty one changes nothing. Only the end-to-end
// suite's quenlow-model-chip (tests/e2e/) passes one: the program's own
// main() passes none, so nothing a user sets can swap its port.
struct DeviceSeams
{
    // The FTDI interfaces the port list offers.
    std::function<std::vector<FtdiInterface>()> listCrystal;
    // The port a crystal-timed entry opens.
    std::function<std::unique_ptr<CrystalPort>()> makeCrystalPort;
};

// Runs the program: 0, or 2 for a command line it refuses (see CommandLine.h).
int RunQuenlow(int argc, char **argv, const DeviceSeams &seams = {});
