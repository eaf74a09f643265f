// The desktop's keys for a menu bar: Alt pressed and released alone selects
// the bar (the arrows then move along it and Enter or Down opens a menu), and
// F10 opens its first menu. The mnemonics of the menus' captions (Alt+F for
// "&File") are the bar's own. GUI thread only; errors: none.
#pragma once

class QMenuBar;
class QWidget;

// Gives the bar these keys while its window is active.
void EnableMenuBarKeys(QWidget *window, QMenuBar *bar);
