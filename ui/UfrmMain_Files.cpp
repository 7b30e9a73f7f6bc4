#include "UfrmMain.h"

#include "DepthFiles.h"
#include "PictureFile.h"
#include "WorkTwin.h"
#include "Declare.h"
#include "Errors.h"
#include "PictureView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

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

// The new frame takes the place of the old one only once it has loaded: a file that cannot
// be read leaves the frame and the picture on screen as they were, still usable.
void TFormMain::LoadImage(const QString &Path)
{
    CancelSelection();
    FDepthNotice.clear();
    auto Loaded = std::make_unique<OTrame>();
    if (!Loaded->LoadFromFile(Path, Image1->Picture())) {
        ShowInfo(UnknownExtension().Message());
        // Nothing may reach the picture's pixels without a frame behind them.
        CurrentFrame.reset();
        Image1->hide();
        FitClientToContent();
        return;
    }
    CurrentFrame = std::move(Loaded);
    SelX1 = 0;
    SelY1 = 0;
    SelX2 = 0;
    SelY2 = 0;
    Image1->show();
    FitClientToContent();
    if (SaveWorkFiles) {
        WritePicture(UndoFile());
        WritePicture(RedoFile());
    }
    SaveWorkFiles = false;
}

void TFormMain::OuvrirClick()
{
    const QStringList Names = ExecuteDialog(*OpenDialog1);
    if (Names.isEmpty())
        return;
    FOpenedName = Names.first();
    SaveWorkFiles = true;
    LoadImage(FOpenedName);
}

void TFormMain::Button2Click()
{
    LoadImage(FOpenedName);
}

void TFormMain::Button3Click()
{
    const QStringList Names = ExecuteDialog(*SaveDialog1);
    if (Names.isEmpty() || !Image1->Picture().HasPicture())
        return;
    CancelSelection();
    WritePictureFile(Image1->Picture(), SavedName(Names.first(), SaveDialog1->selectedNameFilter()));
}

void TFormMain::Button1Click()
{
    CancelSelection();
    // Before any picture there is nothing to keep: an empty redo file would only fail later.
    if (Image1->Picture().HasPicture())
        WritePicture(RedoFile());
    LoadImage(UndoFile());
    TakeWorkTwin(UndoFile());
}

void TFormMain::Button5Click()
{
    LoadImage(RedoFile());
    TakeWorkTwin(RedoFile());
}
