// The timing label's help: the README section it points to and the advice its
// tool tip gives when the timer thread runs at normal priority, each in the
// words of the system the program runs on.
#pragma once

#include <QString>

enum class TimingSystem
{
    Linux,
    Windows,
};

// The system this program runs on.
TimingSystem RunningSystem();

// A file URL of the README's "Precise timing" beside the program (in its own
// folder or the one above), or where the Debian package keeps it; empty when
// there is none. On Windows the README is the zip's README.txt.
QString PreciseTimingLink(const QString &programFolder, TimingSystem system);

// `word` as a link to `link` (which may hold any character), or plain when
// `link` is empty. Rich text, as the label shows it.
QString LinkedWord(const QString &word, const QString &link);

// The tool tip's closing advice for a timer thread at normal priority.
QString NormalPriorityAdvice(TimingSystem system, bool linked);
