/*
 * Turns typed reads and writes of one INI file into private-profile calls. Integers and booleans
 * pass through ReadString and WriteString, so the file is only ever handled as text.
 */
#include "platform/profile/IniFile.h"

#include "common/IntegerText.h"
#include "platform/profile/PrivateProfile.h"

#include <vector>

TIniFile::TIniFile(std::string fileName) : fileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string &section, const std::string &ident, const std::string &def) const
{
    // Grow the buffer until the value fits; no value can outgrow the file cap.
    std::vector<char> buffer(2048);
    // A result of size - 1 characters may be a cut value, so the buffer doubles and the file is
    // read again. With 2048 bytes, 2046 characters return at once, while 2047 lead to a second
    // read with 4096.
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = profile::GetPrivateProfileStringA(section.c_str(), ident.c_str(), def.c_str(), buffer.data(),
                                                          size, fileName.c_str());
        if (n + 1 < size || buffer.size() > maxProfileFileSize)
            return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

std::int32_t TIniFile::ReadInteger(const std::string &section, const std::string &ident, std::int32_t def) const
{
    // The empty default makes a missing key look like text that does not convert, so both end in
    // def.
    return StrToIntDef(ReadString(section, ident, ""), def);
}

bool TIniFile::ReadBool(const std::string &section, const std::string &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string &section, const std::string &ident, const std::string &value)
{
    return profile::WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), fileName.c_str()) !=
           FALSE;
}

bool TIniFile::WriteInteger(const std::string &section, const std::string &ident, std::int32_t value)
{
    return WriteString(section, ident, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string &section, const std::string &ident, bool value)
{
    return WriteString(section, ident, value ? "1" : "0");
}
