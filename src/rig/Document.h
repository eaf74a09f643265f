// Document: the pattern as a document, apart from its bytes (the rig's store)
// and the boxes they are drawn from (the window's): the file it belongs to and
// that file's stamp as last read or written, the period it was saved with, and
// its undo history with the place where it was saved.
// Every way in (Open, New, a restore, a script's load) starts a new document:
// the history does not reach back into another one, so no file's rows can be
// saved under another file's name.
// GUI thread only. QtCore only.
#pragma once

#include "platform/files/FileStamp.h"
#include "rig/PatternSteps.h"
#include "rig/UndoHistory.h"

#include <QString>
#include <optional>
#include <string>

class Document
{
public:
    UndoHistory history{PatternUndoLimit};

    // The file ("" while untitled), its name in the system's bytes.
    const std::string &FileName() const { return fileName; }
    // Unsaved steps, or a period other than the saved one (by value: "020" is 20).
    bool Modified(const QString &period) const;
    // The file has been changed by another program since this one read or
    // wrote it; false for another file, or one it never did.
    bool ChangedElsewhere(const std::string &absolutePath) const;

    // A new document: read from `file` (stamped when it could be), untitled
    // (`file` empty), both as saved with `period`.
    void Begin(const std::string &file, std::optional<FileStamp> stamp, const QString &period);
    // Work restored from a recovery file: of `file`, and unsaved.
    void BeginRestored(const std::string &file);
    // Written to `file`, with `period`.
    void Saved(const std::string &file, const QString &period);

private:
    std::string fileName;
    std::optional<FileStamp> stamp;
    QString savedPeriod = "500";
};
