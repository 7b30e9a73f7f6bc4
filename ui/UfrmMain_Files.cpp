#include "UfrmMain.h"

#include "SaveFilters.h"
#include "Declare.h"
#include "PictureArea.h"
#include "PictureView.h"
#include "StatusTexts.h"
#include "TApplication.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

void TFormMain::Command(const std::function<void()> &Work)
{
    ++FCommandsUnderWay;
    try {
        Work();
        --FCommandsUnderWay;
        ShowHistogram();
        ShowStarMask();
    } catch (...) {
        if (FCommandsUnderWay > 0)
            --FCommandsUnderWay;
        // The error box says what went wrong; a command that fails changes nothing, so the
        // line keeps saying what it said of the picture still shown.
        AfterCommand();
        throw;
    }
    AfterCommand();
}

// Each command puts off the working files' writing until the next pause.
void TFormMain::AfterCommand()
{
    TakeNews();
    UpdateHistoryItems();
    WorkFilesPause->start();
}

void TFormMain::TakeNews()
{
    FSession.TakeNews();
    const QString Notice = FSession.TakeNotice();
    if (!Notice.isEmpty())
        ShowStatus(Notice);
}

// A pause with a history the working files do not hold yet: they are written in the
// background, once.
void TFormMain::WorkFilesPauseEnd()
{
    if (FCommandsUnderWay == 0 && FSession.WorkFilesBehind())
        FSession.WriteWorkFilesInBackground();
}

// The menu says what Undo and Redo would take back or bring again.
void TFormMain::UpdateHistoryItems()
{
    const QString Undone = FSession.UndoLabel();
    const QString Redone = FSession.RedoLabel();
    UndoItem->setText(Undone.isEmpty() ? QStringLiteral("&Annuler") : QStringLiteral("&Annuler : %1").arg(Undone));
    RedoItem->setText(Redone.isEmpty() ? QStringLiteral("&Rétablir") : QStringLiteral("&Rétablir : %1").arg(Redone));
    UndoItem->setEnabled(FSession.CanUndo());
    RedoItem->setEnabled(FSession.CanRedo());
    ReloadItem->setEnabled(FSession.CanReload());
    Button2->setEnabled(FSession.CanReload());
}

void TFormMain::ShowLoaded(const TShown &Shown)
{
    SelX1 = 0;
    SelY1 = 0;
    SelX2 = 0;
    SelY2 = 0;
    Image1->show();
    AfterLoad();
    ShowStatus(Shown.Notice.isEmpty() ? LoadedText(Shown.Width, Shown.Height, Shown.Source) : Shown.Notice);
}

void TFormMain::ShowStep(const std::optional<TShown> &Shown, const QString &Done, const QString &Nothing)
{
    if (!Shown) {
        ShowStatus(Nothing);
        return;
    }
    ShowLoaded(*Shown);
    // What was taken back or brought again, unless a working file went on at 8 bits.
    if (Shown->Notice.isEmpty())
        ShowStatus(Done);
}

// Opens Path as Ouvrir does once its dialog has answered: shown at 1:1 from its top-left corner.
void TFormMain::LoadImage(const QString &Path)
{
    CancelSelection();
    Command([&] { ShowLoaded(FSession.Open(Path)); });
    if (FSession.HasFrame()) {
        FLastFolder = QFileInfo(Path).absolutePath();
        RememberOpened(Path);
        ZoomTo(0);
    }
}

void TFormMain::OuvrirClick()
{
    CancelSelection();
    if (!MayDropChanges())
        return;
    const QStringList Names = RunDialog(*OpenDialog1);
    if (!Names.isEmpty())
        LoadImage(Names.first());
}

void TFormMain::Button2Click()
{
    CancelSelection();
    if (!MayDropChanges())
        return;
    Command([&] { ShowLoaded(FSession.Reload()); });
}

void TFormMain::Button3Click()
{
    const QStringList Names = RunDialog(*SaveDialog1);
    if (Names.isEmpty() || !FSession.Picture().HasPicture())
        return;
    CancelSelection();
    const QString Name = SavedName(Names.first(), SaveDialog1->selectedNameFilter());
    if (Name.isEmpty()) {
        ShowInfo(NotWrittenText(Names.first()));
        return;
    }
    Command([&] { FSession.Save(Name); });
    FLastFolder = QFileInfo(Name).absolutePath();
    ShowSaved(Name);
}

void TFormMain::Button1Click()
{
    CancelSelection();
    Command([&] {
        const QString Step = FSession.UndoLabel();
        ShowStep(FSession.Undo(), StepDoneText(QStringLiteral("Annulé"), Step), QStringLiteral("Rien à annuler"));
    });
}

void TFormMain::Button5Click()
{
    CancelSelection();
    Command([&] {
        const QString Step = FSession.RedoLabel();
        ShowStep(FSession.Redo(), StepDoneText(QStringLiteral("Rétabli"), Step), QStringLiteral("Rien à rétablir"));
    });
}

bool TFormMain::MayDropChanges()
{
    if (!FSession.Unsaved())
        return true;
    QMessageBox Box(QMessageBox::Question, windowTitle(), QStringLiteral("Enregistrer les modifications ?"),
                    QMessageBox::NoButton, this);
    // Each answer has its letter, O, N or A, alone or with Alt; Escape is Annuler.
    QPushButton *Yes = Box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
    QPushButton *No = Box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
    QPushButton *Cancel = Box.addButton(QStringLiteral("&Annuler"), QMessageBox::RejectRole);
    Box.setDefaultButton(Yes);
    Box.setEscapeButton(Cancel);
    Box.exec();
    if (Box.clickedButton() == No)
        return true;
    if (Box.clickedButton() != Yes)
        return false;
    // A save cancelled in its dialog keeps the changes, and the window with them.
    Button3Click();
    return !FSession.Unsaved();
}
