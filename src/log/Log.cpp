#include "log/Log.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

char CLog::lineBuffer[CLog::LineBufferSize];

namespace {

// "yyyy-mm-dd hh:mm:ss.zzz", local time, always 23 characters.
void FormatTimestamp(char (&text)[CLog::TimestampLength + 1])
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local) != 19)
        std::snprintf(date, sizeof date, "0000-00-00 00:00:00");
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%.19s.%03d", date, static_cast<int>(millis));
    std::memcpy(text, stamp, sizeof text - 1);
    text[sizeof text - 1] = '\0';
}

// Copies `text` into `line` (room for `room` characters and the end), each
// control character written as a C escape (\n, \r, \t, \xNN) so that a
// message stays one line whatever a name in it holds. An escape that does
// not fit whole is left out with the rest.
void CopyAsOneLine(const char *text, char *line, std::size_t room)
{
    std::size_t used = 0;
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        char escape[5] = {static_cast<char>(c), '\0'};
        if (c == '\n' || c == '\r' || c == '\t')
            std::snprintf(escape, sizeof escape, "\\%c", c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
        else if (c < 0x20 || c == 0x7F)
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
        const std::size_t length = std::strlen(escape);
        if (used + length > room)
            break;
        std::memcpy(line + used, escape, length);
        used += length;
    }
    line[used] = '\0';
}

} // namespace

int CLog::SetLogFile(std::string path)
{
    logFileName = std::move(path);
    fileFailing = false;
    if (logFileName.empty())
        return 0;
    std::FILE *file = std::fopen(logFileName.c_str(), "ab");
    if (!file)
        return -1;
    std::fclose(file);
    return 0;
}

void CLog::Write(const char *format, ...)
{
    char timestamp[TimestampLength + 1];
    FormatTimestamp(timestamp);
    std::snprintf(lineBuffer, sizeof lineBuffer, "%s  ", timestamp);

    char message[MaxMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    CopyAsOneLine(message, lineBuffer + MessageOffset, MaxMessageLength);

    if (!logFileName.empty()) {
        int error = 0;
        if (std::FILE *file = std::fopen(logFileName.c_str(), "ab")) {
            // Lines end in CR LF whatever the platform's own line end is (the
            // file is opened as binary, so Windows adds no CR of its own).
            const bool written = std::fputs(lineBuffer, file) >= 0 && std::fputs("\r\n", file) >= 0;
            // A full disk shows only when the buffer goes out, at the close.
            if (!written || std::fflush(file) != 0)
                error = errno;
            if (std::fclose(file) != 0 && error == 0)
                error = errno;
        } else {
            error = errno;
        }
        if (error == 0)
            fileFailing = false;
        else if (!std::exchange(fileFailing, true) && onFileError)
            onFileError(logFileName, error);
    }
    if (onLine)
        onLine(lineBuffer);
}
