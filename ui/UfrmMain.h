#pragma once

#include "Session.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <optional>

class HistogramView;
class PictureArea;
class PictureView;
class QAction;
class QComboBox;
class QDockWidget;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class TfrmAbout;

// The main window: the picture in its own scrolled and zoomed area below the controls, the
// three sliders, the file and history commands, the pointer interaction on the picture, and a
// status line that says what each command did. The document and its history are the
// session's; the window shows what its commands did.
class TFormMain : public QMainWindow
{
public:
    // WorkFolder holds the working files of the session's history.
    explicit TFormMain(const QString &WorkFolder, QWidget *Parent = nullptr);
    ~TFormMain() override;

    // A later run's window stands aside of the first's, each Run (2, 3, ...) a step further,
    // where they would otherwise open one on top of the other at the place the settings keep.
    void StandAside(int Run);

    QMenu *Fichier1;          // the menu "Fichier"
    QAction *Quitter;         // ends the program
    QAction *N1;              // the separator before Quitter
    QAction *Ouvrir;          // opens a picture
    QAction *Apropos1;        // shows the About box
    QFileDialog *OpenDialog1; // the open dialog
    PictureView *Image1;      // the picture treated
    QLabel *Image3;           // the magnifier: 30 x 30 pixels around the pointer
    QSlider *TrackBar1;       // sensitivity, the threshold's rank in %
    QLabel *lbl1;             // the pointer's coordinates
    QLabel *Label1;           // the sensitivity's value
    QPushButton *Button2;     // Reload
    QLabel *Label2;           // the radius's value
    QSlider *TrackBar2;       // radius of a click's box and step of Auto's grid
    QPushButton *Button3;     // Sauver
    QFileDialog *SaveDialog1; // the save dialog
    QPushButton *Button1;     // Undo
    QPushButton *Button4;     // Auto
    QSlider *TrackBar3;       // Auto's factor of the standard deviation
    QPushButton *Button5;     // Redo
    // What a treatment works on: the darkest pixels of a box (as always), its brightest, or
    // whole stars.
    QComboBox *TargetBox;
    // How much of each treatment is kept, 1 to 100 %; for whole stars, the share of their
    // light taken out.
    QSlider *StrengthBar;
    QLabel *StrengthLabel;

    QMenu *Edition1;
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
    // Started again by each command: when it runs out, the working files catch up with the
    // history in the background.
    QTimer *WorkFilesPause;
    // The pointer's readout, left of the zoom and "Avant": a readout that comes, goes or grows
    // pushes the status text aside, never them.
    QWidget *ReadoutBox;
    QLabel *ZoomLabel;
    // Held down, it shows the picture as opened or last reloaded, as the key B does.
    QPushButton *BeforeButton;
    // Over the picture's corner while the picture as opened is shown.
    QLabel *BeforeLabel;
    // The factor's value under its slider, as the other two have theirs.
    QLabel *Label3;
    // The sample under the pointer, at the picture's full depth.
    QLabel *ValueLabel;
    QAction *StretchItem;
    QAction *HistogramItem;
    QDockWidget *HistogramDock;
    HistogramView *Histogram;
    QMenu *RecentMenu;
    // Whole stars: the mask of the stars found, over the picture on screen only; the catalogue
    // written to a file; the star under the pointer.
    QAction *StarMaskItem;
    QAction *ExportCatalogueItem;
    QFileDialog *CatalogueDialog;
    QLabel *StarLabel;
    // The stars layer: what the steps took out of the picture as opened or last reloaded,
    // written to a file; and a layer file put back onto the picture at a share.
    QAction *ExportStarsItem;
    QAction *AddStarsItem;
    QFileDialog *StarsLayerDialog;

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
    void TargetBoxChange();
    void StrengthBarChange();

    void LoadImage(const QString &Path);
    void OuvrirClick();
    void Button2Click(); // Reload
    void Button3Click(); // Sauver
    void Button1Click(); // Undo
    void Button5Click(); // Redo

    void Image1MouseDown(int X, int Y);
    void Image1MouseMove(int X, int Y);
    void Image1MouseUp(int X, int Y);
    void DrawSelection();
    void ShowMagnifier(int X, int Y); // Image3 around (X, Y)
    void ReduceSelection(QPoint Release);
    void Button4Click(); // Auto
    // Right after a stars treatment, Intensité moved makes it again at once, as the same step.
    void RetakeStars();
    void ExportCatalogueClick();
    void ExportStarsClick();
    // The layer is put back whole at once, then again at each share its dialog's slider
    // reaches, as the same step; Annuler in that dialog takes the step back.
    void AddStarsClick();

    void ZoomTo(int Step);
    void ShowZoom();
    // The pointer's place and the sample there, or nothing once it has left the picture.
    void ShowPointer(int X, int Y);
    void ClearPointer();
    // The screen's stretch on or off, and what a newly loaded picture needs of it.
    void ShowStretch();
    void ShowHistogram();
    void ShowAutoLevel();
    // The mask of the stars of the picture as it stands, after every command while it is
    // shown.
    void ShowStarMask();
    // What a picture just loaded changes: the stretch made for it, the save's first filter, the
    // stars layer's filters.
    void AfterLoad();
    void ShowSaved(const QString &Name);
    // Opens Path as Ouvrir does, the save question first.
    void OpenAsked(const QString &Path);
    // The picture named first after the program's own name, if any.
    void OpenFromCommandLine(const QStringList &Arguments);
    void RememberOpened(const QString &Path);
    QStringList RecentFiles() const { return FRecentFiles; }
    // What the next start takes up again: the window's place, the sliders, the view and the
    // files.
    void SaveSettings() const;
    void RestoreSettings();
    void ShowStatus(const QString &Text);
    // Whether the changes not yet saved may go: asks when there are some; "Oui" saves first.
    bool MayDropChanges();

    TSession &Session() { return FSession; }

protected:
    // Runs a file dialog and gives back the names chosen, none when it was cancelled.
    virtual QStringList ExecuteDialog(QFileDialog &Dialog);

    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void keyReleaseEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    void PlaceFirstTime();
    void CreateMenu();
    void CreateSliders(QWidget *Client);
    void CreateButtons(QWidget *Client);
    void CreateTreatmentChoice(QWidget *Client);
    void CreateViewMenu();
    void CreateStatusLine();
    // The stretch, the histogram, the strength's figure, the pointer's value, "Avant", the
    // recent files.
    void CreateViewExtras();
    void CreateStretchItem();
    void CreateHistogramDock();
    void CreateFactorLabel();
    void CreateBeforeLabel();
    void CreateStarsCommands();
    void ShowStarsDone(const TStarsDone &Done);
    // The stars the pointer's readout names: those found on the picture as it stands, else
    // those the last stars treatment chose among; none when neither is there.
    const TStarCatalogue *KnownStars() const;
    void UpdateRecentMenu();
    void CreateDialogs();
    void SetTabOrder();
    void PlacePictureArea();
    QStringList RunDialog(QFileDialog &Dialog);
    TSettings Settings() const;
    // Runs a command of the session. News of the background work is taken when a command
    // starts or ends, never in the middle of one (an Auto's scan lets the event loop run).
    void Command(const std::function<void()> &Work);
    void AfterCommand();
    // The outcome of the working files' background writing, and what went wrong away from
    // the commands, on the status line.
    void TakeNews();
    void WorkFilesPauseEnd();
    void ShowLoaded(const TShown &Shown);
    // Done on the status line once Undo or Redo has shown its picture, Nothing when there was
    // none to show.
    void ShowStep(const std::optional<TShown> &Shown, const QString &Done, const QString &Nothing);
    void UpdateHistoryItems();
    void CancelSelection();

    TSession FSession;
    int FCommandsUnderWay = 0;
    QWidget *FClient;
    // The folder of the picture last opened or saved, where both file dialogs start.
    QString FLastFolder;
    QStringList FRecentFiles;
};
