// The serial devices present now, as the port list offers them: USB serial
// adapters and boxes, serial ports with a UART behind them, and (on Linux)
// quenlow-monitor's virtual boxes. Read afresh at each call; GUI thread.
#pragma once

#include <string>
#include <vector>

struct SerialDevice
{
    std::string name;  // what is opened, remembered and shown as "<name> opened"
    std::string label; // what the list shows: the device, and what the system knows of it
};

// Linux: the ports libserialport finds (a ttyS port only with a UART behind
// it), then the live virtual boxes. Windows: the COM ports the system lists.
// Sorted by name, numbers by their value (COM2 before COM10).
std::vector<SerialDevice> ListSerialDevices();

// True when `device` names a port that is gone although a file of its name may
// still be there: on Linux a virtual box whose monitor has ended, or whose link
// leads to another terminal now; never on Windows. Such a port is not opened.
bool SerialDeviceGone(const std::string &device);

// A label: the device's short name, then the USB product, maker and serial
// number that are known ("ttyUSB0 (FT232R USB UART, FTDI, serial A1B2)").
std::string SerialDeviceLabel(const std::string &shortName, const std::string &product, const std::string &maker,
                              const std::string &serialNumber);

// Orders names as a person counts: equal text before a number at the end is
// compared by the number's value.
bool SerialNameLess(const std::string &a, const std::string &b);
