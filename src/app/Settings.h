// AppSettings: the options and main-window placement kept in the INI file
// beside the executable. A plain record; Load and Save move it to and from the file.
#pragma once

#include <cstdint>
#include <string>

struct AppSettings
{
    std::int32_t appPositionX;
    std::int32_t appPositionY;
    std::int32_t appHeight;
    std::int32_t appWidth;
    bool maximized;
    bool alwaysOnTop;
    bool logToFile;
    std::uint32_t maxUiLogLines;

    bool Load(const std::string &path);
    bool Save(const std::string &path);
};
