// AppSettings: the options and main-window placement kept in the INI file
// beside the executable. A plain record; Load and Save move it to and from the
// file through a TIniFile made for each call, and nothing else touches the file.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

struct AppSettings
{
    std::int32_t appPositionX; // left edge of the outer frame, screen pixels
    std::int32_t appPositionY; // top edge of the outer frame
    std::int32_t appHeight;    // outer height
    std::int32_t appWidth;     // outer width
    bool maximized;
    bool alwaysOnTop;
    bool logToFile;
    std::uint32_t maxUiLogLines; // stored through the signed 32-bit conversion

    // Reads the eight keys (defaults for whatever is missing or does not
    // convert) and fits the placement to the primary screen. False only when a
    // read could not run; the fields read until then keep their new values.
    bool Load(const std::string &path);
    // Writes the eight keys in their order, stopping at the first failed write
    // (false); keys written before it stay in the file.
    bool Save(const std::string &path);
};
