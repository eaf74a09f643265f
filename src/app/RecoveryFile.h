// The recovery file: where unsaved pattern work goes when the program must end
// without asking (a stop signal, the end of the desktop session), and where the
// next start finds it. One file, $XDG_STATE_HOME/quenlow/recovery.qpat, in the
// pattern file format, with the pattern's own file name (if it had one) on a
// comment line after the first. Written atomically, like a saved pattern.
// GUI thread only.
#pragma once

#include "pattern/PatternFile.h"

#include <string>

// Empty when there is no home folder to put it in.
std::string RecoveryFilePath();

bool WriteRecoveryFile(const PatternFileContent &pattern, const std::string &fileName);

struct Recovered
{
    PatternFileContent pattern;
    std::string fileName; // the pattern's own file, empty for "untitled"
};
enum class RecoveryRead
{
    None,   // no recovery file
    Read,   // recovered filled in
    Failed, // error says why
};
RecoveryRead ReadRecoveryFile(Recovered &recovered, std::string &error);

void RemoveRecoveryFile();
