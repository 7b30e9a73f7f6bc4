#pragma once

#include "TBackgroundWrite.h"
#include "clsTrame.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class PictureArea;
class PictureView;
class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class TfrmAbout;

// The main window: the picture in its own scrolled and zoomed area below the controls, the
// three sliders, the file commands with their two working files, the pointer interaction on
// the picture, and a status line that says what each command did.
class TFormMain : public QMainWindow
{
public:
    // ProgramDir holds the working files "@.bmp" and "@r.bmp".
    explicit TFormMain(const QString &ProgramDir, QWidget *Parent = nullptr);
    ~TFormMain() override;

    QMenu *Fichier1;
    QAction *Quitter;
    QAction *N1;
    QAction *Ouvrir;
    QAction *Apropos1;
    QFileDialog *OpenDialog1;
    PictureView *Image1;
    QLabel *Image3;
    QSlider *TrackBar1;
    QLabel *lbl1;
    QLabel *Label1;
    QPushButton *Button2;
    QLabel *Label2;
    QSlider *TrackBar2;
    QPushButton *Button3;
    QFileDialog *SaveDialog1;
    QPushButton *Button1;
    QPushButton *Button4;
    QSlider *TrackBar3;
    QPushButton *Button5;

    QAction *ReloadItem;
    QAction *SauverItem;
    QAction *UndoItem;
    QAction *RedoItem;
    QMenu *Affichage1;
    QAction *FitItem;
    QAction *ActualSizeItem;
    QAction *ZoomInItem;
    QAction *ZoomOutItem;
    PictureArea *PictureScroller;
    QLabel *StatusText;
    QProgressBar *AutoProgress;
    QLabel *ZoomLabel;
    // Held down, it shows the picture as opened or last reloaded, as the key B does.
    QPushButton *BeforeButton;

    // How long an Auto runs before it shows its progress and listens for Escape.
    int ProgressDelayMs = 500;

    bool Selecting = false;
    int SelX1 = 0;
    int SelX2 = 0;
    int SelY1 = 0;
    int SelY2 = 0;

    // Set by whoever creates the window; the About command shows it.
    TfrmAbout *frmAbout = nullptr;

    void FormShow();
    void FormClose();
    void QuitterClick();
    void Apropos1Click();
    void TrackBar1Change();
    void TrackBar2Change();
    void TrackBar3Change();

    void LoadImage(const QString &Path);
    void OuvrirClick();
    void Button2Click();
    void Button3Click();
    void Button1Click();
    void Button5Click();

    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(int X, int Y);
    void DrawSelection();
    void ShowMagnifier(int X, int Y);
    void ReduceSelection();
    void Button4Click();

    void ZoomTo(int Step);
    void ShowStatus(const QString &Text);
    // Whether the changes not yet saved may go: asks when there are some; "Oui" saves first.
    bool MayDropChanges();
    bool HasUnsavedChanges() const { return FUnsaved; }

    const OTrame *Frame() const { return CurrentFrame.get(); }
    QString UndoFile() const;
    // Waits for the undo file under way; when it could not be written, the picture goes back
    // to what it was before that change and the error is raised.
    void FinishWorkFiles();
    QString RedoFile() const;
    // Empty, or why the picture went on at 8 bits after Undo or Redo: for the status line.
    QString DepthNotice() const { return FDepthNotice; }

protected:
    // Runs a file dialog and gives back the names chosen, none when it was cancelled.
    virtual QStringList ExecuteDialog(QFileDialog &Dialog);

    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void keyReleaseEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateMenu();
    void CreateSliders(QWidget *Client);
    void CreateButtons(QWidget *Client);
    void CreateViewMenu();
    void CreateStatusLine();
    void CreateDialogs();
    void SetTabOrder();
    void PlacePictureArea();
    QStringList RunDialog(QFileDialog &Dialog);
    // A working file, with its full-depth twin.
    void WritePicture(const QString &Path) const;
    void TakeWorkTwin(const QString &BmpPath);
    // The undo file for the change about to be made, written in the background.
    void WriteUndoFileLater();
    void AfterOpening();
    bool HasFrame() const;
    void CancelSelection();

    QString FProgramDir;
    QWidget *FClient;
    std::unique_ptr<OTrame> CurrentFrame;
    TBackgroundWrite FUndoWrite;
    // Set by Open for the load it runs; only a load that succeeds clears it. An Open whose
    // load fails (an unreadable file, an unknown extension) leaves it set, so the next load
    // that succeeds, whichever command runs it, writes both working files: the working files
    // then start again from the picture actually on screen instead of the history of a
    // picture the user meant to leave.
    bool SaveWorkFiles = false;
    // The name last chosen in the open dialog, which Reload reads again.
    QString FOpenedName;
    // The folder of the picture last opened or saved, where both file dialogs start.
    QString FLastFolder;
    // The picture differs from the file last opened, reloaded or saved.
    bool FUnsaved = false;
    QString FDepthNotice;
};
