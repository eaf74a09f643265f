/*
 * Answers a question with a button's index from the first of three sources that applies: an active
 * BoxRecorder, the installed hook, or a real modal message box. The recorder comes first, so a
 * hook is not called while one is active.
 */
#include "ui/window/QuestionBox.h"

#include "ui/errors/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QuestionHook &Hook()
{
    static QuestionHook hook;
    return hook;
}

} // namespace

int AskQuestion(QWidget *owner, const QString &caption, const QString &text, const QStringList &buttons,
                int escapeIndex)
{
    if (BoxRecorder *recorder = BoxRecorder::Active()) {
        recorder->Keep(caption.toStdString(), text.toStdString(), true);
        // Three buttons with escapeIndex -1 give 2, the last one.
        return escapeIndex >= 0 ? escapeIndex : static_cast<int>(buttons.size()) - 1;
    }
    if (Hook())
        return Hook()(caption, text, buttons);

    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton,
                    owner ? owner : QApplication::activeWindow());
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<QAbstractButton *> added;
    for (int i = 0; i < buttons.size(); ++i) {
        // The escape index is tested first, so it wins even for button 0. "Save", "Discard",
        // "Cancel" with 2 get the accept, destructive and reject roles.
        const QMessageBox::ButtonRole role = i == escapeIndex ? QMessageBox::RejectRole
                                             : i == 0         ? QMessageBox::AcceptRole
                                                              : QMessageBox::DestructiveRole;
        added.push_back(box.addButton(buttons[i], role));
    }
    if (!added.empty())
        box.setDefaultButton(static_cast<QPushButton *>(added.front()));
    if (escapeIndex >= 0 && escapeIndex < static_cast<int>(added.size()))
        box.setEscapeButton(added[static_cast<std::size_t>(escapeIndex)]);
    // Without an escape button Qt keeps the box open until a button is pressed;
    // only the program's end (a stop signal leaving the loops) returns without one.
    box.exec();
    // Qt may lay the buttons out by role in another order; added keeps the caller's order, so its
    // position is the answer.
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return static_cast<int>(i);
    return escapeIndex;
}

void SetQuestionHook(QuestionHook hook)
{
    Hook() = std::move(hook);
}
