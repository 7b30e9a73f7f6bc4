#include "UfrmMain.h"

#include "DepthFiles.h"
#include "PictureFile.h"
#include "WorkTwin.h"
#include "Declare.h"
#include "Errors.h"
#include "PictureArea.h"
#include "PictureView.h"
#include "StatusTexts.h"
#include "TApplication.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString TFormMain::UndoFile() const
{
    return QDir(FProgramDir).absoluteFilePath(QStringLiteral("@.bmp"));
}

QString TFormMain::RedoFile() const
{
    return QDir(FProgramDir).absoluteFilePath(QStringLiteral("@r.bmp"));
}

void TFormMain::WritePicture(const QString &Path) const
{
    WriteWorkFile(Image1->Picture(), Path);
}

void TFormMain::WriteUndoFileLater()
{
    FinishWorkFiles();
    FUndoWrite.Start(Image1->Picture(), UndoFile(), [this](int Ticket) {
        // From the worker: the window's thread learns of a failure without waiting for a command.
        QMetaObject::invokeMethod(this, Guarded([this, Ticket] {
                                      if (FUndoWrite.IsPending(Ticket))
                                          FinishWorkFiles();
                                  }),
                                  Qt::QueuedConnection);
    });
}

void TFormMain::FinishWorkFiles()
{
    FUndoWrite.Finish([this](const PictureHolder &Before) {
        CancelSelection();
        Image1->Picture().Assign(Bitmap24(Before.Picture()), Before.CopyOfDeep());
    });
}

// A file that cannot be read leaves the frame and the picture on screen as they were, still
// usable; the frame loads in place, letting go of its old values only once the file has
// passed every check.
void TFormMain::LoadImage(const QString &Path)
{
    CancelSelection();
    FinishWorkFiles();
    FDepthNotice.clear();
    if (!CurrentFrame)
        CurrentFrame = std::make_unique<OTrame>();
    TLoadedFile Known;
    try {
        Known = CurrentFrame->LoadFromFile(Path, Image1->Picture());
    } catch (...) {
        // Without values (a first load refused, or memory short after the checks) there is no
        // frame: the picture stays on screen, and nothing reaches it.
        if (!CurrentFrame->HasPixels())
            CurrentFrame.reset();
        throw;
    }
    if (!Known) {
        ShowInfo(UnknownExtension().Message());
        // Nothing may reach the picture's pixels without a frame behind them.
        CurrentFrame.reset();
        Image1->hide();
        ShowStatus(QString());
        return;
    }
    SelX1 = 0;
    SelY1 = 0;
    SelX2 = 0;
    SelY2 = 0;
    Image1->show();
    const PictureHolder &Loaded = Image1->Picture();
    ShowStatus(LoadedText(Known, Loaded.Width(), Loaded.Height()));
    // A load that fails has thrown before here and leaves the request of its Open pending.
    if (SaveWorkFiles) {
        WritePicture(UndoFile());
        WritePicture(RedoFile());
    }
    SaveWorkFiles = false;
}

// The picture as opened or reloaded is the one "before" shows, at 1:1 from its top-left
// corner as it opens.
void TFormMain::AfterOpening()
{
    if (!HasFrame())
        return;
    Image1->KeepAsBefore();
    FUnsaved = false;
}

void TFormMain::OuvrirClick()
{
    CancelSelection();
    if (!MayDropChanges())
        return;
    const QStringList Names = RunDialog(*OpenDialog1);
    if (Names.isEmpty())
        return;
    FOpenedName = Names.first();
    SaveWorkFiles = true;
    LoadImage(FOpenedName);
    if (HasFrame()) {
        FLastFolder = QFileInfo(FOpenedName).absolutePath();
        ZoomTo(0);
    }
    AfterOpening();
}

void TFormMain::Button2Click()
{
    LoadImage(FOpenedName);
    AfterOpening();
}

void TFormMain::Button3Click()
{
    const QStringList Names = RunDialog(*SaveDialog1);
    if (Names.isEmpty() || !Image1->Picture().HasPicture())
        return;
    CancelSelection();
    const QString Name = SavedName(Names.first(), SaveDialog1->selectedNameFilter());
    WritePictureFile(Image1->Picture(), Name);
    FLastFolder = QFileInfo(Name).absolutePath();
    FUnsaved = false;
}

void TFormMain::Button1Click()
{
    CancelSelection();
    FinishWorkFiles();
    // Before any picture there is nothing to keep: an empty redo file would only fail later.
    if (Image1->Picture().HasPicture())
        WritePicture(RedoFile());
    LoadImage(UndoFile());
    TakeWorkTwin(UndoFile());
    FUnsaved = true;
}

void TFormMain::Button5Click()
{
    LoadImage(RedoFile());
    TakeWorkTwin(RedoFile());
    FUnsaved = true;
}

bool TFormMain::MayDropChanges()
{
    if (!FUnsaved)
        return true;
    QMessageBox Box(QMessageBox::Question, windowTitle(), QStringLiteral("Enregistrer les modifications ?"),
                    QMessageBox::NoButton, this);
    QPushButton *Yes = Box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
    QPushButton *No = Box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
    QPushButton *Cancel = Box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    Box.setDefaultButton(Yes);
    Box.setEscapeButton(Cancel);
    Box.exec();
    if (Box.clickedButton() == No)
        return true;
    if (Box.clickedButton() != Yes)
        return false;
    // A save cancelled in its dialog keeps the changes, and the window with them.
    Button3Click();
    return !FUnsaved;
}
