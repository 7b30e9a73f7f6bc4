#include "UfrmMain.h"

#include "DepthFiles.h"
#include "PictureView.h"
#include "TApplication.h"
#include "UfrmAbout.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>

namespace {

// The window was laid out as 489 x 549 outside its frame; inside a sizeable border and a
// caption that leaves this much, the menu bar included.
constexpr QSize ClientSize(489 - 2 * 4, 549 - 2 * 4 - 19);

QSlider *MakeTrackBar(Qt::Orientation Orientation, int Minimum, int Maximum, int Position,
                      int PageStep, QWidget *Parent)
{
    auto *Bar = new QSlider(Orientation, Parent);
    Bar->setRange(Minimum, Maximum);
    Bar->setValue(Position);
    Bar->setPageStep(PageStep);
    Bar->setSingleStep(1);
    Bar->setTickInterval(1);
    return Bar;
}

QPushButton *MakeButton(const char *Caption, const QRect &Place, QWidget *Parent)
{
    auto *Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setGeometry(Place);
    return Button;
}

} // namespace

TFormMain::TFormMain(const QString &ProgramDir, QWidget *Parent)
    : QMainWindow(Parent)
    , FProgramDir(ProgramDir)
{
    setWindowTitle(QStringLiteral("Réduc"));
    move(233, 137);
    resize(ClientSize);
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(11);
    setFont(Font);

    // Controls and picture scroll together, as one client area.
    FScroller = new QScrollArea(this);
    FScroller->setFrameShape(QFrame::NoFrame);
    FScroller->setWidgetResizable(true);
    FClient = new QWidget;
    FClient->setBackgroundRole(QPalette::Button);
    FClient->setAutoFillBackground(true);
    FScroller->setWidget(FClient);
    setCentralWidget(FScroller);

    Image3 = new QLabel(FClient);
    Image3->setGeometry(5, 0, 100, 101);
    Image1 = new PictureView(FClient);
    Image1->move(5, 105);
    Image1->hide();
    Image1->OnMouseDown = Guarded([this](int X, int Y) { Image1MouseDown(X, Y); });
    Image1->OnMouseMove = Guarded([this](int X, int Y) { Image1MouseMove(X, Y); });
    Image1->OnMouseUp = Guarded([this](int X, int Y) { Image1MouseUp(X, Y); });
    CreateSliders(FClient);
    CreateButtons(FClient);
    lbl1 = new QLabel(FClient);
    lbl1->setGeometry(269, 85, 0, 13);

    CreateMenu();
    CreateDialogs();
    SetTabOrder();
    FitClientToContent();
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateMenu()
{
    Fichier1 = menuBar()->addMenu(QStringLiteral("&Fichier"));
    Ouvrir = Fichier1->addAction(QStringLiteral("&Ouvrir"));
    N1 = Fichier1->addSeparator();
    Quitter = Fichier1->addAction(QStringLiteral("&Quitter"));
    Apropos1 = menuBar()->addAction(QStringLiteral("&A propos..."));
    connect(Ouvrir, &QAction::triggered, this, Guarded([this] { OuvrirClick(); }));
    connect(Quitter, &QAction::triggered, this, Guarded([this] { QuitterClick(); }));
    connect(Apropos1, &QAction::triggered, this, Guarded([this] { Apropos1Click(); }));
}

void TFormMain::CreateSliders(QWidget *Client)
{
    TrackBar1 = MakeTrackBar(Qt::Horizontal, 1, 50, 10, 10, Client);
    TrackBar1->setGeometry(110, 0, 156, 21);
    TrackBar1->setTickPosition(QSlider::TicksAbove);
    Label1 = new QLabel(Client);
    Label1->setGeometry(110, 25, 146, 13);
    Label1->setAlignment(Qt::AlignCenter);

    TrackBar2 = MakeTrackBar(Qt::Horizontal, 1, 15, 8, 10, Client);
    TrackBar2->setGeometry(110, 40, 156, 21);
    TrackBar2->setTickPosition(QSlider::TicksAbove);
    Label2 = new QLabel(Client);
    Label2->setGeometry(113, 65, 147, 13);
    Label2->setAlignment(Qt::AlignCenter);

    // The smallest factor at the top, and the arrow keys moving the handle the way they point.
    TrackBar3 = MakeTrackBar(Qt::Vertical, 1, 10, 5, 2, Client);
    TrackBar3->setGeometry(437, 8, 25, 73);
    TrackBar3->setTickPosition(QSlider::TicksRight);
    TrackBar3->setInvertedAppearance(true);
    TrackBar3->setInvertedControls(true);

    connect(TrackBar1, &QSlider::valueChanged, this, Guarded([this] { TrackBar1Change(); }));
    connect(TrackBar2, &QSlider::valueChanged, this, Guarded([this] { TrackBar2Change(); }));
}

void TFormMain::CreateButtons(QWidget *Client)
{
    Button1 = MakeButton("Undo", {269, 5, 42, 21}, Client);
    Button5 = MakeButton("Redo", {311, 5, 42, 21}, Client);
    Button2 = MakeButton("Reload", {269, 30, 84, 21}, Client);
    Button3 = MakeButton("Sauver", {269, 55, 84, 26}, Client);
    Button4 = MakeButton("Auto", {365, 8, 65, 73}, Client);
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
    connect(Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
}

// Qt's own dialogs rather than the desktop's, so that they speak French with the program.
void TFormMain::CreateDialogs()
{
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
    // Any mix of cases, whatever the file system's own rule for patterns.
    OpenDialog1->setNameFilter(OpenNameFilter());
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setNameFilters(SaveNameFilters());
    SaveDialog1->setOption(QFileDialog::HideNameFilterDetails);
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
}

void TFormMain::SetTabOrder()
{
    QWidget *const Order[] = {TrackBar1, Button2, TrackBar2, Button3, Button1, Button4, TrackBar3, Button5};
    for (std::size_t I = 1; I < std::size(Order); ++I)
        setTabOrder(Order[I - 1], Order[I]);
}

// The scroll bars appear once the picture reaches past the window, and scroll everything.
void TFormMain::FitClientToContent()
{
    const QRect Content = FClient->childrenRect();
    FClient->setMinimumSize(Content.right() + 1, Content.bottom() + 1);
}

QStringList TFormMain::ExecuteDialog(QFileDialog &Dialog)
{
    return Dialog.exec() == QDialog::Accepted ? Dialog.selectedFiles() : QStringList();
}

void TFormMain::showEvent(QShowEvent *Event)
{
    // A window given back from the task bar is shown again too; only the first show counts.
    if (!Event->spontaneous())
        FormShow();
    QMainWindow::showEvent(Event);
}

void TFormMain::closeEvent(QCloseEvent *Event)
{
    FormClose();
    Event->accept();
}

void TFormMain::FormShow()
{
    setWindowTitle(QStringLiteral("Quivan V0.0.7d"));
    SelX1 = 0;
    SelX2 = 0;
    SelY1 = 0;
    SelY2 = 0;
    Selecting = false;
    TrackBar1Change();
    TrackBar2Change();
}

void TFormMain::FormClose()
{
    CurrentFrame.reset();
}

void TFormMain::QuitterClick()
{
    close();
}

void TFormMain::Apropos1Click()
{
    frmAbout->exec();
}

void TFormMain::TrackBar1Change()
{
    Label1->setText(QStringLiteral("Sensibilité : %1").arg(TrackBar1->value()));
}

void TFormMain::TrackBar2Change()
{
    Label2->setText(QStringLiteral("Rayon : %1").arg(TrackBar2->value()));
}
