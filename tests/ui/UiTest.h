#pragma once

#include "Bitmap24.h"
#include "Fixtures.h"
#include "ReduceStars.h"
#include "TApplication.h"
#include "UfrmMain.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

class QAction;
class PictureView;

// Qt Test's main, with the program's own application object: its error box and its French.
// The windows keep their settings in a folder of the run's own, never the user's.
#define QUIVAN_UI_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char *argv[])                                                              \
    {                                                                                             \
        TApplication Application(argc, argv);                                                     \
        const QTemporaryDir SettingsFolder;                                                       \
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsFolder.path());    \
        TestClass Test;                                                                           \
        return QTest::qExec(&Test, argc, argv);                                                   \
    }

// Runs Action on the next modal window once it is up; Action must close it.
void WhenModal(std::function<void(QWidget *Window)> Action);

// What a message box showed before the watcher pressed its one button.
struct BoxSeen
{
    bool Shown = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    // The hourglass was still up when the box came.
    bool UnderWaitCursor = false;
};
std::shared_ptr<BoxSeen> WatchNextBox();
// The same, the box answered with the button of that text, or with Key pressed on it.
std::shared_ptr<BoxSeen> AnswerNextBox(const QString &Button, int Key = 0);

// A menu command chosen as the user does: from the event loop, so an error in it reaches the
// error box instead of the test.
void Choose(QAction *Command);

// The main window with its file dialogs answered by the test: each run of a dialog takes the
// next answer, an empty list standing for Cancel.
class ScriptedForm : public TFormMain
{
public:
    using TFormMain::TFormMain;

    QList<QStringList> Answers;
    int DialogsRun = 0;
    // The folder each dialog run started in.
    QStringList Folders;

protected:
    QStringList ExecuteDialog(QFileDialog &) override;
};

// 60 x 50, a dim uneven sky with stars: (44, 27) the brightest, (25, 15), (57, 47), and two
// equal ones at (1, 1) and (6, 6).
Bitmap24 StarField();

// 3 x 2, 16-bit FITS, values 0, 100, ... 500 in file order (its first row at the bottom).
QByteArray SmallFits();

// Where each of the window's controls sits in the window.
QList<QPoint> ControlPlaces(const TFormMain &Form);

// The settings a window takes up at its start, emptied: the next window starts as on a first run.
struct FreshSettings
{
    FreshSettings();
};

// A window of its own, shown, over a folder of its own that also holds its working files;
// the settings of any window before it forgotten.
struct Session
{
    FreshSettings Fresh;
    ScratchDir Dir;
    ScriptedForm Form{Dir.File(".")};

    Session();
    // Writes Picture as a BMP file of the folder and gives back its path.
    QString Bmp(const QString &Name, const Bitmap24 &Picture) const;
    // Open, the dialog answered with Names.
    void Open(const QStringList &Names);
    const Bitmap24 &Shown() const;
    TRect Selection() const;
};

// A session with the star field opened from "stars.bmp".
struct StarSession : Session
{
    const Bitmap24 Original = StarField();

    StarSession();
};

// A drag on the picture with the left button, as the user's hand does it: press, one move,
// release. From == To is a click.
void Drag(PictureView *Image, QPoint From, QPoint To);


// What the core makes of a release on Picture, loaded afresh as a frame: the box ReleaseBox
// picks, treated with ReduceStars at Fraction.
Bitmap24 Released(const Bitmap24 &Picture, QPoint Press, QPoint Release, int Radius, Extended Fraction,
                  const TReduceOptions &Options = {});

// The picture a BMP file holds, as the program's own loader reads it.
Bitmap24 ReadBack(const QString &Path);

#define COMPARE_PICTURES(Actual, Expected)                                                        \
    QVERIFY2((Actual) == (Expected), FirstDifference(Expected, Actual).c_str())
