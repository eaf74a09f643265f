#include "app/RecoveryFile.h"

#include "platform/files/UserFiles.h"
#include "platform/profile/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view fileNameNote = "# Unsaved changes to: ";

} // namespace

std::string RecoveryFilePath()
{
    return UserFolderFile(UserFolder::State, "recovery.qpat", false);
}

bool WriteRecoveryFile(const PatternFileContent &pattern, const std::string &fileName)
{
    const std::string path = UserFolderFile(UserFolder::State, "recovery.qpat", true);
    if (path.empty())
        return false;
    std::string text = WritePatternFile(pattern.rows, pattern.periodMs);
    // A name holding a line end cannot be noted on one line; it is then left out.
    if (!fileName.empty() && fileName.find_first_of("\r\n") == std::string::npos)
        text.insert(text.find('\n') + 1, std::string(fileNameNote) + fileName + "\n");
    return ReplaceFileContents(path, text);
}

RecoveryRead ReadRecoveryFile(Recovered &recovered, std::string &error)
{
    const std::string path = RecoveryFilePath();
    if (path.empty())
        return RecoveryRead::None;
    std::string text;
    switch (ReadRegularFile(path, MaxPatternFileBytes, text)) {
    case FileReadResult::Missing:
        return RecoveryRead::None;
    case FileReadResult::Failed:
        error = std::strerror(errno);
        return RecoveryRead::Failed;
    case FileReadResult::Read:
        break;
    }
    if (!ParsePatternFile(text, recovered.pattern, error))
        return RecoveryRead::Failed;
    recovered.fileName.clear();
    const auto start = text.find('\n') + 1;
    if (text.compare(start, fileNameNote.size(), fileNameNote) == 0) {
        const auto end = text.find('\n', start);
        recovered.fileName = text.substr(start + fileNameNote.size(), end - start - fileNameNote.size());
        if (recovered.fileName.ends_with('\r'))
            recovered.fileName.pop_back();
    }
    return RecoveryRead::Read;
}

void RemoveRecoveryFile()
{
    const std::string path = RecoveryFilePath();
    if (!path.empty())
        std::remove(path.c_str());
}
