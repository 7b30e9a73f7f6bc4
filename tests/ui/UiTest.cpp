/*
 * Drives the main window in UI tests and builds the pictures and files they load. Modal windows
 * block the code that opens them, so a watcher is armed first: it polls from the event loop, acts
 * on the window that appears and records what it saw in a shared BoxSeen. File dialogs never
 * appear, since ScriptedForm takes its replies from a queue that Session::Open fills just before
 * triggering the command. Released recomputes a treatment without the window, giving tests a
 * picture to compare with the one shown.
 */
#include "UiTest.h"

#include "BmpFile.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "ReduceStars.h"
#include "Release.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {

// Each look is a fresh single-shot timer, so polling also goes on inside a modal window's own
// event loop. When the tries run out, Action is dropped without any error.
void PollForModal(std::function<void(QWidget *)> Action, int TriesLeft)
{
    QTimer::singleShot(10, [Action = std::move(Action), TriesLeft] {
        if (QWidget *Window = QApplication::activeModalWidget())
            Action(Window);
        else if (TriesLeft > 0)
            PollForModal(Action, TriesLeft - 1);
    });
}

} // namespace

void WhenModal(std::function<void(QWidget *Window)> Action)
{
    // 500 retries 10 ms apart give the window about five seconds to come up.
    PollForModal(std::move(Action), 500);
}

std::shared_ptr<BoxSeen> WatchNextBox()
{
    return AnswerNextBox(QString());
}

std::shared_ptr<BoxSeen> AnswerNextBox(const QString &Button, int Key)
{
    auto Seen = std::make_shared<BoxSeen>();
    // Seen is captured by value, so the record outlives a caller that ignores the returned
    // pointer.
    WhenModal([Seen, Button, Key](QWidget *Window) {
        auto *Box = qobject_cast<QMessageBox *>(Window);
        // Another kind of modal window is closed to unblock the test; Shown stays false and the
        // watcher is spent.
        if (!Box) {
            Window->close();
            return;
        }
        Seen->Shown = true;
        Seen->UnderWaitCursor = QApplication::overrideCursor() != nullptr;
        Seen->Title = Box->windowTitle();
        Seen->Text = Box->text();
        Seen->Icon = Box->icon();
        // Stays the choice when no button's text matches, so a misspelt name still closes the box.
        QAbstractButton *Answer = Box->buttons().constFirst();
        for (QAbstractButton *Each : Box->buttons()) {
            // The mnemonic mark is dropped before comparing: "&Non" matches "Non".
            Seen->Buttons << Each->text().remove(u'&');
            if (Seen->Buttons.constLast() == Button)
                Answer = Each;
        }
        if (Key != 0)
            QTest::keyClick(Box, Qt::Key(Key));
        else
            QTest::mouseClick(Answer, Qt::LeftButton);
    });
    return Seen;
}

void Choose(QAction *Command)
{
    // Queued, the trigger runs inside processEvents below; a modal window it opens holds this call
    // until closed, so arm the watcher beforehand.
    QMetaObject::invokeMethod(Command, &QAction::trigger, Qt::QueuedConnection);
    QCoreApplication::processEvents();
}

QStringList ScriptedForm::ExecuteDialog(QFileDialog &Dialog)
{
    ++DialogsRun;
    Folders << Dialog.directory().absolutePath();
    // An exhausted queue also counts as Cancel.
    return Answers.isEmpty() ? QStringList() : Answers.takeFirst();
}

FreshSettings::FreshSettings()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quivan"), QStringLiteral("quivan")).clear();
}

Session::Session()
{
    Form.show();
}

QByteArray SmallFits()
{
    return FitsBuilder()
        .Card("SIMPLE", "T")
        .Card("BITPIX", "16")
        .Card("NAXIS", "2")
        .Card("NAXIS1", "3")
        .Card("NAXIS2", "2")
        .End()
        .Int16({0, 100, 200, 300, 400, 500})
        .PadToBlock()
        .Build();
}

QList<QPoint> ControlPlaces(const TFormMain &Form)
{
    const QWidget *const Controls[] = {Form.Image3,  Form.TrackBar1, Form.Label1,  Form.TrackBar2,
                                       Form.Label2,  Form.Button1,   Form.Button5, Form.Button2,
                                       Form.Button3, Form.Button4,   Form.TrackBar3, Form.lbl1,
                                       Form.Label3};
    QList<QPoint> Places;
    for (const QWidget *Control : Controls)
        Places << Control->mapTo(&Form, QPoint());
    return Places;
}

QString Session::Bmp(const QString &Name, const Bitmap24 &Picture) const
{
    WriteBmpFile(Picture, Dir.File(Name));
    return Dir.File(Name);
}

void Session::Open(const QStringList &Names)
{
    // Added at the end: an answer left unused earlier would be taken first.
    Form.Answers << Names;
    Choose(Form.Ouvrir);
}

const Bitmap24 &Session::Shown() const
{
    return Form.Image1->Picture().Picture();
}

TRect Session::Selection() const
{
    return {Form.SelX1, Form.SelY1, Form.SelX2, Form.SelY2};
}

StarSession::StarSession()
{
    Open({Bmp("stars.bmp", Original)});
}

void Drag(PictureView *Image, QPoint From, QPoint To)
{
    QTest::mousePress(Image, Qt::LeftButton, {}, From);
    QTest::mouseMove(Image, To);
    QTest::mouseRelease(Image, Qt::LeftButton, {}, To);
}

Bitmap24 StarField()
{
    std::vector<unsigned> Colours;
    for (int Y = 0; Y < 50; ++Y)
        for (int X = 0; X < 60; ++X) {
            // Greys run from 20 to 30; at (1, 1), 20 % 11 = 9 gives 29, before the star overwrites
            // it.
            const unsigned Grey = 20 + unsigned(X * 7 + Y * 13) % 11;
            Colours.push_back(Grey * 0x010101);
        }
    const auto Star = [&](int X, int Y, unsigned Colour) { Colours[std::size_t(Y) * 60 + X] = Colour; };
    Star(44, 27, 0xF0F0F0);
    Star(43, 27, 0x909090);
    Star(45, 27, 0x909090);
    Star(44, 26, 0x909090);
    Star(44, 28, 0x909090);
    Star(25, 15, 0xE6E6E6);
    Star(57, 47, 0xDCDCDC);
    Star(1, 1, 0xC8C8C8);
    Star(6, 6, 0xC8C8C8);
    return MakePicture(60, 50, Colours);
}

Bitmap24 Released(const Bitmap24 &Picture, QPoint Press, QPoint Release, int Radius, Extended Fraction,
                  const TReduceOptions &Options)
{
    LoadedFrame Loaded;
    LoadPicture(Loaded, Picture);
    // The box is chosen before ReduceStars alters the frame.
    const TRect Box = ReleaseBox(Loaded.Frame, Press.x(), Press.y(), Release.x(), Release.y(), Radius);
    ReduceStars(Loaded.Frame, Loaded.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction, Options);
    return Loaded.Image.Picture();
}

Bitmap24 ReadBack(const QString &Path)
{
    OTrame Frame;
    PictureHolder Holder;
    Frame.LoadFromFile(Path, Holder);
    return Holder.Picture();
}
