// The main window's pattern files: the File and Edit menus, Open, Save, the
// recent files, the question before unsaved work is dropped, the recovery file,
// dropped files and the file's section of the status bar. The format itself is
// pattern/PatternFile's; the undo steps are PatternUndo's.
#include "app/FormMain.h"

#include "app/PatternUndo.h"
#include "app/RecoveryFile.h"
#include "common/IntegerText.h"
#include "pattern/PatternFile.h"
#include "platform/profile/AtomicFile.h"
#include "ui/errors/MessageBox.h"
#include "ui/window/QuestionBox.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace {

constexpr int fileSectionWidth = 104;

std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString DisplayName(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("untitled") : QFileInfo(path).fileName();
}

void WarnAboutFile(QWidget *owner, const char *caption, const QString &path, const std::string &what)
{
    // The name as the user chose it, in the system's own separators.
    const std::string text = "\"" + QDir::toNativeSeparators(path).toStdString() + "\"\n" + what;
    MessageBoxA(owner, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

// The system's text for a failed read, in words a person can act on.
std::string ReadFailure(int error)
{
    if (error == EINVAL)
        return "not a regular file";
    if (error == EFBIG)
        return std::string(std::strerror(error)) + " (pattern files are read up to " +
               std::to_string(MaxPatternFileBytes / (1024 * 1024)) + " MiB)";
    return std::strerror(error);
}

// The step period as Start reads it; false when the timer would refuse it.
bool StepPeriod(const QString &text, std::int32_t &period)
{
    period = StrToIntDef(text.toStdString(), 500);
    return period >= MinStepPeriodMs && period <= MaxStepPeriodMs;
}

QString ChoosePatternFileInDialog(QWidget *owner, bool saving, const QString &folder)
{
    QFileDialog dialog(owner, saving ? "Save Pattern As" : "Open Pattern", folder,
                       "Quenlow patterns (*.qpat);;All files (*)");
    dialog.setObjectName(saving ? "dlgSavePattern" : "dlgOpenPattern");
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (saving)
        dialog.setDefaultSuffix(QString::fromLatin1(PatternFileExtension.substr(1)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString DroppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

void TfrmMain::BuildFileMenus()
{
    undoStack = new QUndoStack(this);
    undoStack->setObjectName("undoStack");
    undoStack->setUndoLimit(PatternUndoLimit);
    choosePatternFile = [this](bool saving, const QString &folder) {
        return ChoosePatternFileInDialog(this, saving, folder);
    };

    // The platform's standard keys; a desktop that names none for a command
    // (a bare X11 session has no Save As or Quit key) gets the common one.
    const auto item = [](QMenu *menu, const QString &text, const char *name, QKeySequence::StandardKey key,
                         const char *common) {
        QAction *action = menu->addAction(text);
        action->setObjectName(name);
        const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
        action->setShortcuts(keys.isEmpty() ? QList<QKeySequence>{QKeySequence(common)} : keys);
        return action;
    };
    actFileNew = item(miFile, "&New", "actFileNew", QKeySequence::New, "Ctrl+N");
    actFileOpen = item(miFile, "&Open...", "actFileOpen", QKeySequence::Open, "Ctrl+O");
    actFileSave = item(miFile, "&Save", "actFileSave", QKeySequence::Save, "Ctrl+S");
    actFileSaveAs = item(miFile, "Save &As...", "actFileSaveAs", QKeySequence::SaveAs, "Ctrl+Shift+S");
    miFileRecent = miFile->addMenu("Open &Recent");
    miFileRecent->setObjectName("miFileRecent");
    actFileClearRecent = new QAction("&Clear Recent", this);
    actFileClearRecent->setObjectName("actFileClearRecent");
    miFile->addSeparator();
    actFileExit = item(miFile, "E&xit", "actFileExit", QKeySequence::Quit, "Ctrl+Q");

    miEdit = new QMenu("&Edit", MainMenu);
    miEdit->setObjectName("miEdit");
    MainMenu->insertMenu(miView->menuAction(), miEdit);
    actEditUndo = item(miEdit, "&Undo", "actEditUndo", QKeySequence::Undo, "Ctrl+Z");
    actEditRedo = item(miEdit, "&Redo", "actEditRedo", QKeySequence::Redo, "Ctrl+Shift+Z");
    // Ctrl+Shift+Z and Ctrl+Y both redo, whatever the platform's own choice.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &key : {QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")})
        if (!redoKeys.contains(key))
            redoKeys.append(key);
    actEditRedo->setShortcuts(redoKeys);
    actEditUndo->setEnabled(false);
    actEditRedo->setEnabled(false);

    lblPatternFile = new QLabel(StatusBar);
    lblPatternFile->setObjectName("lblPatternFile");
    lblPatternFile->setTextFormat(Qt::PlainText);
    lblPatternFile->setFixedWidth(fileSectionWidth);
    lblPatternFile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusBar->addPermanentWidget(lblPatternFile);

    connect(actFileNew, &QAction::triggered, this, [this] { actFileNewExecute(actFileNew); });
    connect(actFileOpen, &QAction::triggered, this, [this] { actFileOpenExecute(actFileOpen); });
    connect(actFileSave, &QAction::triggered, this, [this] { actFileSaveExecute(actFileSave); });
    connect(actFileSaveAs, &QAction::triggered, this, [this] { actFileSaveAsExecute(actFileSaveAs); });
    connect(actFileClearRecent, &QAction::triggered, this, [this] { actFileClearRecentExecute(actFileClearRecent); });
    connect(actFileExit, &QAction::triggered, this, &QWidget::close);
    connect(actEditUndo, &QAction::triggered, undoStack, &QUndoStack::undo);
    connect(actEditRedo, &QAction::triggered, undoStack, &QUndoStack::redo);
    connect(undoStack, &QUndoStack::canUndoChanged, actEditUndo, &QAction::setEnabled);
    connect(undoStack, &QUndoStack::canRedoChanged, actEditRedo, &QAction::setEnabled);
    connect(undoStack, &QUndoStack::cleanChanged, this, [this] { UpdateFileSection(); });
    connect(edStepPeriod, &QLineEdit::textChanged, this, [this] { UpdateFileSection(); });
    setAcceptDrops(true);
    UpdateRecentMenu();
    UpdateFileSection();
}

bool TfrmMain::PatternModified() const
{
    return !undoStack->isClean() || edStepPeriod->text() != savedPeriod;
}

void TfrmMain::UpdateFileSection()
{
    const QString text = DisplayName(patternFileName) + (PatternModified() ? "*" : "");
    const int room = fileSectionWidth - 2 * lblPatternFile->margin() - 4;
    lblPatternFile->setText(lblPatternFile->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    lblPatternFile->setAccessibleName(text);
    lblPatternFile->setToolTip(patternFileName.isEmpty() ? text : QDir::toNativeSeparators(patternFileName));
}

void TfrmMain::UpdateRecentMenu()
{
    miFileRecent->clear();
    int number = 0;
    for (const std::string &entry : recentFiles.entries) {
        const QString path = QFile::decodeName(entry.c_str());
        QAction *action = miFileRecent->addAction(QString("&%1 %2").arg(++number).arg(QDir::toNativeSeparators(path)));
        connect(action, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    if (number > 0)
        miFileRecent->addSeparator();
    miFileRecent->addAction(actFileClearRecent);
    actFileClearRecent->setEnabled(number > 0);
}

void TfrmMain::RememberFile(const QString &path)
{
    const QFileInfo info(path);
    recentFiles.Add(LocalPath(info.absoluteFilePath()));
    recentFiles.lastFolder = LocalPath(info.absolutePath());
    UpdateRecentMenu();
}

bool TfrmMain::ConfirmDiscardChanges()
{
    if (!PatternModified())
        return true;
    switch (AskQuestion(this, "Quenlow", QString("Save changes to %1?").arg(DisplayName(patternFileName)),
                        {"&Save", "&Discard", "Cancel"}, 2)) {
    case 0:
        return actFileSaveExecute(this);
    case 1:
        return true;
    default:
        return false;
    }
}

void TfrmMain::actFileNewExecute(QObject *)
{
    if (!ConfirmDiscardChanges())
        return;
    PatternState fresh{CompressRows(std::vector<std::uint8_t>(20, 0)), QStringLiteral("500"), QString()};
    undoStack->push(new ReplacePatternCommand(*this, "New", CapturePattern(true), std::move(fresh), true));
    undoStack->setClean();
    savedPeriod = edStepPeriod->text();
    UpdateFileSection();
}

void TfrmMain::actFileOpenExecute(QObject *)
{
    if (!ConfirmDiscardChanges())
        return;
    const QString path = choosePatternFile(false, QFile::decodeName(recentFiles.lastFolder.c_str()));
    if (!path.isEmpty())
        OpenPatternFile(path);
}

void TfrmMain::OpenRecentFile(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        WarnAboutFile(this, "Could not open pattern file", path, std::strerror(ENOENT));
        recentFiles.Remove(LocalPath(path));
        UpdateRecentMenu();
        return;
    }
    if (ConfirmDiscardChanges())
        OpenPatternFile(path);
}

void TfrmMain::actFileClearRecentExecute(QObject *)
{
    recentFiles.entries.clear();
    UpdateRecentMenu();
}

bool TfrmMain::OpenPatternFile(const QString &path)
{
    std::string text;
    std::string error;
    switch (ReadRegularFile(LocalPath(path), MaxPatternFileBytes, text)) {
    case FileReadResult::Missing:
    case FileReadResult::Failed:
        WarnAboutFile(this, "Could not open pattern file", path, ReadFailure(errno));
        return false;
    case FileReadResult::Read:
        break;
    }
    PatternFileContent content;
    if (!ParsePatternFile(text, content, error)) {
        WarnAboutFile(this, "Could not open pattern file", path, error);
        return false;
    }
    text = {};
    const QString absolute = QFileInfo(path).absoluteFilePath();
    PatternState opened{CompressRows(content.rows), QString::number(content.periodMs), absolute};
    undoStack->push(new ReplacePatternCommand(*this, "Open", CapturePattern(true), std::move(opened), true));
    undoStack->setClean();
    savedPeriod = edStepPeriod->text();
    RememberFile(absolute);
    UpdateFileSection();
    return true;
}

bool TfrmMain::actFileSaveExecute(QObject *Sender)
{
    if (patternFileName.isEmpty())
        return actFileSaveAsExecute(Sender);
    return SavePatternFile(patternFileName);
}

bool TfrmMain::actFileSaveAsExecute(QObject *)
{
    const QString folder =
        patternFileName.isEmpty() ? QFile::decodeName(recentFiles.lastFolder.c_str()) : patternFileName;
    const QString path = choosePatternFile(true, folder);
    return !path.isEmpty() && SavePatternFile(path);
}

bool TfrmMain::SavePatternFile(const QString &path)
{
    std::int32_t period = 0;
    if (!StepPeriod(edStepPeriod->text(), period)) {
        WarnAboutFile(this, "Could not save pattern file", path,
                      "the step period \"" + edStepPeriod->text().toStdString() + "\" is not " +
                          std::to_string(MinStepPeriodMs) + " to " + std::to_string(MaxStepPeriodMs) + " ms");
        return false;
    }
    if (!ReplaceFileContents(LocalPath(path), WritePatternFile(PatternBytes(), period))) {
        WarnAboutFile(this, "Could not save pattern file", path, std::strerror(errno));
        return false;
    }
    patternFileName = QFileInfo(path).absoluteFilePath();
    savedPeriod = edStepPeriod->text();
    undoStack->setClean();
    RememberFile(patternFileName);
    UpdateFileSection();
    return true;
}

void TfrmMain::StartWith(const QString &file)
{
    Recovered recovered;
    std::string error;
    switch (ReadRecoveryFile(recovered, error)) {
    case RecoveryRead::None:
        break;
    case RecoveryRead::Failed:
        WarnAboutFile(this, "Could not restore unsaved changes", QString::fromStdString(RecoveryFilePath()), error);
        break;
    case RecoveryRead::Read: {
        const QString fileName = QFile::decodeName(recovered.fileName.c_str());
        const int answer = AskQuestion(
            this, "Quenlow",
            QString("Quenlow was ended with unsaved changes to %1. Restore them?").arg(DisplayName(fileName)),
            {"&Restore", "&Discard"}, -1);
        if (answer == 0) {
            PatternState restored{CompressRows(recovered.pattern.rows), QString::number(recovered.pattern.periodMs),
                                  fileName};
            undoStack->push(
                new ReplacePatternCommand(*this, "Restore", CapturePattern(true), std::move(restored), true));
            RemoveRecoveryFile();
            return;
        }
        if (answer == 1)
            RemoveRecoveryFile();
        break;
    }
    }
    if (!file.isEmpty())
        OpenPatternFile(file);
}

void TfrmMain::CloseWithoutQuestions()
{
    closingWithoutQuestions = true;
    if (PatternModified()) {
        PatternFileContent unsaved;
        unsaved.rows = PatternBytes();
        if (!StepPeriod(edStepPeriod->text(), unsaved.periodMs))
            unsaved.periodMs = 500;
        WriteRecoveryFile(unsaved, LocalPath(patternFileName));
    }
    close();
    closingWithoutQuestions = false;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent *event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Asked after the drop has ended, so the program the file came from is not held up.
    QTimer::singleShot(0, this, [this, path] {
        if (ConfirmDiscardChanges())
            OpenPatternFile(path);
    });
}
