// TIniFile: typed access to one INI file through the private-profile functions
// (PrivateProfile.h). Owns no state but the path: every read and write goes to
// the file at once, so nothing is pending when the object goes away.
//
// Reads never fail: a missing file, section or key, or text that does not
// convert, gives the default. Integers read by the program's one integer rule
// (StrToIntDef); booleans read as integers, any non-zero value meaning true.
// Writes return false when the file could not be written (the last error says
// why) and leave the file as it was. GUI thread or any one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class TIniFile
{
public:
    explicit TIniFile(std::string fileName);

    const std::string &FileName() const { return fileName; }

    std::string ReadString(const std::string &section, const std::string &ident, const std::string &def) const;
    std::int32_t ReadInteger(const std::string &section, const std::string &ident, std::int32_t def) const;
    bool ReadBool(const std::string &section, const std::string &ident, bool def) const;

    bool WriteString(const std::string &section, const std::string &ident, const std::string &value);
    // Signed decimal text.
    bool WriteInteger(const std::string &section, const std::string &ident, std::int32_t value);
    // "1" or "0".
    bool WriteBool(const std::string &section, const std::string &ident, bool value);

private:
    std::string fileName;
};
