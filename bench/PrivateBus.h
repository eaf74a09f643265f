// A session bus of the benchmark's own, so no desktop's bus is touched: a
// dbus-daemon started at construction, named in DBUS_SESSION_BUS_ADDRESS for
// this process, and ended at destruction.
#pragma once

#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

class PrivateBus
{
public:
    PrivateBus()
    {
        FILE *daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        char addressText[512] = {};
        char pidText[32] = {};
        const bool read = daemon && std::fgets(addressText, sizeof addressText, daemon) &&
                          std::fgets(pidText, sizeof pidText, daemon);
        if (daemon)
            pclose(daemon);
        if (!read)
            return;
        pid = static_cast<pid_t>(std::atoi(pidText));
        address = QString(addressText).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateBus()
    {
        if (pid > 0)
            kill(pid, SIGTERM);
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool Up() const { return pid > 0; }
    QString address;

private:
    pid_t pid = 0;
};
