// System metrics the program asks for: the primary screen's size and the size
// of a menu check mark (the grid draws its check boxes that big).
// Threads: GUI thread only. Errors: none.
#pragma once

#include <optional>

class QSize;

#ifdef _WIN32
#include "platform/WinTypes.h"
// The windows are laid out in Qt's device-independent pixels, while the
// system's own call counts physical ones on a scaled screen: the program's
// calls are mapped onto Qt's answer, as the system's headers map their names.
int QtSystemMetrics(int index);
#define GetSystemMetrics QtSystemMetrics
#else
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXMENUCHECK = 71;
inline constexpr int SM_CYMENUCHECK = 72;

// 0 for an index it does not know, as the system does.
int GetSystemMetrics(int index);
#endif

// Tests pin the screen size so that placement rules can be checked on any display.
void SetScreenSizeOverride(std::optional<QSize> size);
// Tests pin the check-mark size so that box edges can be checked under any style.
void SetMenuCheckSizeOverride(std::optional<QSize> size);
