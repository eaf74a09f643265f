// Other programs on the desktop drive the window over the user's session bus:
// the bus name org.quenlow.Quenlow, the object /org/quenlow/Quenlow and the
// interface org.quenlow.Quenlow1 (README, "Driving Quenlow from scripts"). A
// call goes to the rig (the window's pattern files for loading and saving),
// answers a failed result with a D-Bus error of its own name instead of a
// box, and never opens a question. Linux only: on Windows
// Available() is false and SetEnabled does nothing. GUI thread only; on Linux
// the object on the bus has a thread of its own, which answers another
// client's questions about the properties while the window is busy.
#pragma once

#include "common/BusNames.h"

#include <functional>
#include <memory>
#include <string>

class TfrmMain;

// Whether this build has the interface at all (Windows has none yet).
bool RemoteControlBuilt();

class RemoteControl
{
public:
    explicit RemoteControl(TfrmMain &window);
    ~RemoteControl();
    RemoteControl(const RemoteControl &) = delete;
    RemoteControl &operator=(const RemoteControl &) = delete;

    // Puts the interface on the session bus, or takes it off. When the bus
    // cannot be reached, the log says so once and the program runs without
    // it: false. When another program holds the name, this one waits in the
    // bus's queue (Queued, said once in the log) and takes the name, and with
    // it the calls, when the other lets it go.
    bool SetEnabled(bool on);
    bool Enabled() const;
    bool Queued() const;
    // Called on the GUI thread whenever Enabled or Queued changes.
    void SetOnChange(std::function<void()> onChange);

    static bool Available();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
