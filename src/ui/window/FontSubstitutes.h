// The windows name Windows fonts (Tahoma, MS Sans Serif, Courier New). Linux
// has none of them; map each to the closest-metric free font that is usually
// installed, so that captions fit the fixed layouts.
//
// Threads: GUI thread, once, before the first window. Errors: none; a
// missing substitute leaves Qt's own fallback.
#pragma once

void InstallFontSubstitutes();
