// Modal message boxes. MessageBoxA shows a Qt box owned by the given window (or,
// without one, by the active window), above every window of the program, and
// returns when the user dismisses it; only the GUI thread may call it. A box
// that opens while its window is minimised or not active asks the desktop for
// attention (Attention.h: the alert and the urgency hint) until it is answered,
// so the task bar shows it.
//
// Tests install a hook that records the box instead, so no test ever waits on one.
// Errors: none reported; the result is the button pressed (IDOK for a
// recorded box).
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

#ifndef _WIN32
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;
#endif

// The owner is the Qt window itself, on Windows too (where this overloads the
// system's MessageBoxA): the box must be modal to that window and recordable.
int MessageBoxA(QWidget *owner, LPCSTR text, LPCSTR caption, UINT type);

// The box MessageBoxA shows, not yet shown: texts in UTF-8, at least as wide
// as its caption needs beside the title bar's buttons.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                                            UINT type);

using MessageBoxHook =
    std::function<int(QWidget *owner, const std::string &text, const std::string &caption, UINT type)>;
// An empty hook restores the real box.
void SetMessageBoxHook(MessageBoxHook hook);

// Told of every box as it is shown (or recorded by the hook), never of one a
// BoxRecorder keeps. An empty listener tells nobody.
using MessageBoxListener = std::function<void(const std::string &caption, const std::string &text)>;
void SetMessageBoxListener(MessageBoxListener listener);

// While one lives, no message box or question (QuestionBox.h) is shown, on the
// GUI thread: the first box is kept here, and a question gets its escape
// answer (its last button when it has none) and is kept too. For work done on
// behalf of someone who cannot answer a box, who reads the text instead.
class BoxRecorder
{
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    struct Box
    {
        std::string caption;
        std::string text;
        bool question = false;
    };
    std::optional<Box> first;

    // The innermost living recorder, or null.
    static BoxRecorder *Active();
    void Keep(const std::string &caption, const std::string &text, bool question);

private:
    BoxRecorder *outer;
};
