// Records message boxes instead of showing them, for as long as it lives.
#pragma once

#include "ui/errors/MessageBox.h"

#include <string>
#include <vector>

struct RecordedBox
{
    QWidget *owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Routes message boxes into a list through a hook that holds this object's address, hence no
// copying. The destructor clears the hook instead of restoring an earlier one, so recorders must
// not overlap.
class MessageBoxRecorder
{
public:
    MessageBoxRecorder()
    {
        SetMessageBoxHook([this](QWidget *owner, const std::string &text, const std::string &caption, UINT type) {
            boxes.push_back({owner, text, caption, type});
            // Callers carry on as if OK had been pressed.
            return IDOK;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook(nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    std::vector<RecordedBox> boxes;
};
