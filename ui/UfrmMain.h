#pragma once

#include "clsTrame.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class PictureView;
class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class TfrmAbout;

// The main window: the picture, the three sliders, the file commands with their two working
// files, and the pointer interaction on the picture.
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

    const OTrame *Frame() const { return CurrentFrame.get(); }
    QString UndoFile() const;
    QString RedoFile() const;
    // Empty, or why the picture went on at 8 bits after Undo or Redo: for the status line.
    QString DepthNotice() const { return FDepthNotice; }

protected:
    // Runs a file dialog and gives back the names chosen, none when it was cancelled.
    virtual QStringList ExecuteDialog(QFileDialog &Dialog);

    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void CreateMenu();
    void CreateSliders(QWidget *Client);
    void CreateButtons(QWidget *Client);
    void CreateDialogs();
    void SetTabOrder();
    void FitClientToContent();
    // A working file, with its full-depth twin.
    void WritePicture(const QString &Path) const;
    void TakeWorkTwin(const QString &BmpPath);
    bool HasFrame() const;
    void CancelSelection();

    QString FProgramDir;
    QScrollArea *FScroller;
    QWidget *FClient;
    std::unique_ptr<OTrame> CurrentFrame;
    bool SaveWorkFiles = false;
    // The name last chosen in the open dialog, which Reload reads again.
    QString FOpenedName;
    QString FDepthNotice;
};
