// Command-line words made into the bus's strings, which must be UTF-8 text.
// The words are taken as the system gave them, bytes and all.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

// A file as Quenlow is to open it: in full, since it runs in a folder of its
// own, and cleaned of "." and "..". Nothing when the name in full is not
// valid UTF-8: the bus would carry another name than the file's.
std::optional<QString> FileOnBus(std::string_view argument);
// A port's name from the list (LPT1) as it is; a device path (one starting
// with "/") cleaned, so "/dev//ttyUSB0" names the device the list shows.
QString PortOnBus(std::string_view argument);
