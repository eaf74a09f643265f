/*
 * Lists the ports libserialport reports, then the live virtual boxes, each group sorted on its
 * own; if the port listing fails, the boxes are still returned.
 */
#include "ui/port/SerialDevices.h"

#include "ui/port/VirtualBoxes.h"

#include <algorithm>
#include <libserialport.h>

namespace {

std::string Text(const char *text)
{
    // libserialport gives null for a USB detail it does not know, and a std::string must not be
    // built from null.
    return text != nullptr ? text : "";
}

} // namespace

std::vector<SerialDevice> ListSerialDevices()
{
    std::vector<SerialDevice> devices;
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) == SP_OK) {
        for (sp_port **port = ports; *port != nullptr; ++port) {
            const std::string name = Text(sp_get_port_name(*port));
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
            // name; "/dev/ttyUSB0" gives "ttyUSB0".
            const std::string shortName = name.substr(name.rfind('/') + 1);
            if (sp_get_port_transport(*port) == SP_TRANSPORT_USB)
                devices.push_back({name, SerialDeviceLabel(shortName, Text(sp_get_port_usb_product(*port)),
                                                           Text(sp_get_port_usb_manufacturer(*port)),
                                                           Text(sp_get_port_usb_serial(*port)))});
            else
                devices.push_back({name, shortName});
        }
        // Frees the port strings too; the entries hold their own copies.
        sp_free_port_list(ports);
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return SerialNameLess(a.name, b.name); });
    std::vector<SerialDevice> boxes = ListVirtualBoxes();
    std::sort(boxes.begin(), boxes.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return SerialNameLess(a.name, b.name); });
    devices.insert(devices.end(), boxes.begin(), boxes.end());
    return devices;
}

bool SerialDeviceGone(const std::string &device)
{
    return VirtualBoxGone(device);
}
