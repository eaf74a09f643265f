#include "rig/RecoveryFile.h"

#include "platform/files/UserFiles.h"
#include "platform/profile/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view fileNameNote = "# Unsaved changes to: ";

std::string LockPath(const std::string &recoveryPath)
{
    return recoveryPath + ".lock";
}

} // namespace

std::string NewRecoveryFilePath()
{
    // A pid alone may come back after a crash; with the start time it does not.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (;;) {
        const std::string name = "recovery-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                                 std::to_string(millis++) + std::string(PatternFileExtension);
        const std::string path = UserFolderFile(UserFolder::State, name, true);
        if (path.empty() || (!QFileInfo::exists(QFile::decodeName(path.c_str())) &&
                             !QFileInfo::exists(QFile::decodeName(LockPath(path).c_str()))))
            return path;
    }
}

std::vector<std::string> RecoveryFilePaths()
{
    const std::string any = UserFolderFile(UserFolder::State, "recovery.qpat", false);
    if (any.empty())
        return {};
    const QDir folder = QFileInfo(QFile::decodeName(any.c_str())).absoluteDir();
    QFileInfoList found = folder.entryInfoList({"recovery*.qpat"}, QDir::Files | QDir::Hidden);
    // Oldest first; a copy's name holds its start time, which orders equal times.
    std::sort(found.begin(), found.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime aTime = a.lastModified();
        const QDateTime bTime = b.lastModified();
        return aTime != bTime ? aTime < bTime : a.fileName() < b.fileName();
    });
    std::vector<std::string> paths;
    for (const QFileInfo &entry : found)
        paths.push_back(QFile::encodeName(entry.absoluteFilePath()).toStdString());
    return paths;
}

void RemoveOrphanClaims()
{
    const std::string any = UserFolderFile(UserFolder::State, "recovery.qpat", false);
    if (any.empty())
        return;
    const QDir folder = QFileInfo(QFile::decodeName(any.c_str())).absoluteDir();
    for (const QFileInfo &lock : folder.entryInfoList({"recovery*.qpat.lock"}, QDir::Files | QDir::Hidden)) {
        const QString file = lock.absoluteFilePath().chopped(5); // ".lock"
        if (QFileInfo::exists(file))
            continue;
        // Taken only when its copy is gone; given back, it is removed.
        QLockFile claim(lock.absoluteFilePath());
        claim.setStaleLockTime(0);
        if (claim.tryLock(0))
            claim.unlock();
    }
}

std::string RecoveryFileText(const PatternFileContent &pattern, const std::string &fileName)
{
    std::string text = WritePatternFile(pattern.rows, pattern.periodMs);
    // A name holding a line end cannot be noted on one line; it is then left out.
    if (!fileName.empty() && fileName.find_first_of("\r\n") == std::string::npos)
        text.insert(text.find('\n') + 1, std::string(fileNameNote) + fileName + "\n");
    return text;
}

bool WriteRecoveryFile(const std::string &path, const PatternFileContent &pattern, const std::string &fileName)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return ReplaceFileContents(path, RecoveryFileText(pattern, fileName));
}

RecoveryRead ReadRecoveryFile(const std::string &path, Recovered &recovered, std::string &error)
{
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

void RemoveRecoveryFile(const std::string &path)
{
    if (!path.empty())
        std::remove(path.c_str());
}

RecoveryClaim::RecoveryClaim(const std::string &lockPath) : lock(QFile::decodeName(lockPath.c_str()))
{
    // Only a copy that still runs holds its claim, however old the claim is.
    lock.setStaleLockTime(0);
}

std::unique_ptr<RecoveryClaim> RecoveryClaim::Take(const std::string &recoveryPath)
{
    if (recoveryPath.empty())
        return nullptr;
    std::unique_ptr<RecoveryClaim> claim(new RecoveryClaim(LockPath(recoveryPath)));
    if (!claim->lock.tryLock(0))
        return nullptr;
    return claim;
}
