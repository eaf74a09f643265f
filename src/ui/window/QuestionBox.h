// A modal question with buttons of our own wording ("Save", "Discard",
// "Cancel"; "Restore", "Discard"), owned by the given window and above every
// window of the program. Returns the index of the button pressed. Escape and the
// close box give escapeIndex; with -1 neither answers, and the box stays until a
// button is pressed (or the program's end, which gives -1). GUI thread only.
//
// Tests install a hook that answers instead, so no test ever waits on a box.
// While a BoxRecorder (ui/errors/MessageBox.h) lives, no box opens: the escape
// answer is given (the last button without one) and the question is kept there.
#pragma once

#include <QStringList>

#include <functional>

class QWidget;

int AskQuestion(QWidget *owner, const QString &caption, const QString &text, const QStringList &buttons,
                int escapeIndex);

using QuestionHook = std::function<int(const QString &caption, const QString &text, const QStringList &buttons)>;
// An empty hook restores the real box.
void SetQuestionHook(QuestionHook hook);
