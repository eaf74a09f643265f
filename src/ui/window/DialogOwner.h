// Dialogs that can never hide behind the program's own windows. A dialog is
// given its owner window as transient parent, so the window manager keeps it
// above the owner and moves it with the owner's workspace, and it stays on
// top, so neither an owner that stays on top nor another window of the program
// that does (the log window) can cover a modal dialog. The owner is not the
// dialog's Qt parent: it neither destroys nor positions the dialog.
// GUI thread only.
#pragma once

class QWidget;

// Ties dialog to owner from its next showing on; owner must outlive dialog.
void SetDialogOwner(QWidget *dialog, QWidget *owner);
