/*
 * Reads the COM port names from the registry and returns them sorted, each name serving as its own
 * label; when the key cannot be opened the list is empty.
 */
#include "ui/port/SerialDevices.h"

#include "platform/WinTypes.h"

#include <algorithm>

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices;
    HKEY key;
    // Each value names one serial port the system has now: its data is "COM<n>".
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return devices;
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        // Set again on each pass, since the call overwrites it with the length it read.
        DWORD valueNameSize = sizeof valueName;
        BYTE data[256];
        // One byte is held back so that the terminator written below still fits: registry strings
        // may be stored without one.
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, valueName, &valueNameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize] = 0;
        const std::string name(reinterpret_cast<const char *>(data));
        if (!name.empty())
            devices.push_back({name, name});
    }
    RegCloseKey(key);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return SerialNameLess(a.name, b.name); });
    return devices;
}

bool SerialDeviceGone(const std::string &)
{
    return false;
}
