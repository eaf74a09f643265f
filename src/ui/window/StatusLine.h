// A status bar that shows one line of text which only its owner's code sets.
// Qt's own temporary messages (the status tips of menu commands and tool
// buttons) would blank it, so the line is a permanent label and status tips
// never reach the bar. The bar's accessible name follows the text, so
// assistive tools read the line from the bar itself. GUI thread only.
#pragma once

class QMainWindow;
class QStatusBar;
class QString;

// Gives window's status bar its line; call once, after setStatusBar.
void CreateStatusLine(QMainWindow *window, QStatusBar *bar);
// Shows text on the line.
void SetStatusLineText(QStatusBar *bar, const QString &text);
// The text on the line.
QString StatusLineText(const QStatusBar *bar);
