// CLog: the application log. Each Write stamps one line with the local date and
// time, appends it to the log file when one is set, then hands it to onLine. A
// control character in the message (a newline in a port's name) is written as
// a C escape (\n, \xNN), so a message never splits its line.
//
// No lock: lines are built in one static buffer, so Write and SetLogFile must
// only ever be called from one thread (the GUI thread). Holds no file open
// between calls. A line the file does not take (a full disk) goes to onLine all
// the same; onFileError hears of the first such failure.
#pragma once

#include "log/Singleton.h"

#include <functional>
#include <string>

class CLog : public CSingleton<CLog>
{
public:
    // Receives every finished line (timestamp, two blanks, message, no line end);
    // the text is valid only during the call.
    std::function<void(const char *line)> onLine;

    // Told, with the file and errno's value, when a line could not be written
    // to the log file; once, until a line is written again or SetLogFile is called.
    std::function<void(const std::string &path, int error)> onFileError;

    // Returns 0 for "" or a file that opens for appending, -1 otherwise (errno
    // then says why); the path is kept either way and tried again at every Write.
    int SetLogFile(std::string path);
    void Write(const char *format, ...) __attribute__((format(printf, 2, 3)));

    static constexpr int TimestampLength = 23;
    static constexpr int LineBufferSize = 1024;
    static constexpr int MessageOffset = TimestampLength + 2;
    static constexpr int MaxMessageLength = LineBufferSize - MessageOffset - 2;

private:
    friend class CSingleton<CLog>;
    CLog() = default;

    std::string logFileName;
    bool fileFailing = false;
    static char lineBuffer[LineBufferSize];
};
