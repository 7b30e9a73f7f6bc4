#include "UfrmMain.h"

#include "Declare.h"
#include "PictureArea.h"
#include "SaveFilters.h"
#include "PictureView.h"
#include "StatusTexts.h"
#include "TApplication.h"
#include "UfrmAbout.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

namespace {

// The window was laid out as 489 x 549 outside its frame; inside a sizeable border and a
// caption that leaves this much, the menu bar included. Its controls need no less.
constexpr QSize ClientSize(489 - 2 * 4, 549 - 2 * 4 - 19);

const char *const DarkTip = "Pixels sombres : reconstruit les pixels les plus sombres de la boîte à partir de leur "
                            "entourage (anneaux sombres, creux, bruit près des étoiles)";
const char *const BrightTip = "Étoiles claires : aplanit les pixels les plus clairs de la boîte à partir de ses bords ; "
                              "l'étoile n'est pas retirée (pour la retirer : Étoiles entières)";
const char *const StarsTip = "Étoiles entières : chaque étoile trouvée au-dessus du bruit du ciel local est ajustée, "
                             "et Intensité % de sa lumière est retirée : à 100 %, l'étoile disparaît et son ciel et "
                             "son bruit restent ; en dessous, une étoile plus petite reste à la même place. Un clic "
                             "prend l'étoile la plus proche dans le Rayon, un tracé les étoiles dont le centre est "
                             "dedans, Auto toutes les étoiles trouvées";

QSlider *MakeTrackBar(Qt::Orientation Orientation, const TSettingLimits &Limits, int PageStep, QWidget *Parent)
{
    auto *Bar = new QSlider(Orientation, Parent);
    Bar->setRange(Limits.Lowest, Limits.Highest);
    Bar->setValue(Limits.Start);
    Bar->setPageStep(PageStep);
    Bar->setSingleStep(1);
    Bar->setTickInterval(1);
    return Bar;
}

QFileDialog *MakeSaveDialog(const QStringList &Filters, QWidget *Parent)
{
    auto *Dialog = new QFileDialog(Parent);
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setAcceptMode(QFileDialog::AcceptSave);
    Dialog->setFileMode(QFileDialog::AnyFile);
    Dialog->setNameFilters(Filters);
    Dialog->setOption(QFileDialog::HideNameFilterDetails);
    Dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return Dialog;
}

QPushButton *MakeButton(const char *Caption, const QRect &Place, QWidget *Parent)
{
    auto *Button = new QPushButton(QString::fromUtf8(Caption), Parent);
    Button->setGeometry(Place);
    return Button;
}

} // namespace

TFormMain::TFormMain(const QString &WorkFolder, QWidget *Parent)
    : QMainWindow(Parent)
    , FSession(WorkFolder)
{
    setWindowTitle(QStringLiteral("Réduc"));
    PlaceFirstTime();
    setFont(FormFont());

    // The controls stay in place; only the picture scrolls, in its own area below them.
    FClient = new QWidget;
    FClient->setBackgroundRole(QPalette::Button);
    FClient->setAutoFillBackground(true);
    FClient->installEventFilter(this);
    setCentralWidget(FClient);

    Image3 = new QLabel(FClient);
    Image3->setGeometry(5, 0, 100, 101);
    Image1 = new PictureView(FSession.Picture(), FSession.Before(), FSession.BeforeStretched(), nullptr);
    Image1->OnMouseDown = Guarded([this](int X, int Y) { Image1MouseDown(X, Y); });
    Image1->OnMouseMove = Guarded([this](int X, int Y) { Image1MouseMove(X, Y); });
    Image1->OnMouseUp = Guarded([this](int X, int Y) { Image1MouseUp(X, Y); });
    PictureScroller = new PictureArea(Image1, FClient);
    Image1->hide();
    PictureScroller->OnZoomed = [this] { ShowZoom(); };
    CreateSliders(FClient);
    CreateButtons(FClient);
    CreateTreatmentChoice(FClient);
    lbl1 = new QLabel(FClient);
    lbl1->setGeometry(269, 85, 0, 13);

    CreateMenu();
    CreateViewMenu();
    Apropos1 = menuBar()->addAction(QStringLiteral("&A propos..."));
    connect(Apropos1, &QAction::triggered, this, Guarded([this] { Apropos1Click(); }));
    CreateStatusLine();
    CreateDialogs();
    SetTabOrder();
    UpdateHistoryItems();
    CreateViewExtras();
    RestoreSettings();
    WorkFilesPause = new QTimer(this);
    WorkFilesPause->setSingleShot(true);
    WorkFilesPause->setInterval(TSession::WorkFilesPauseMs);
    connect(WorkFilesPause, &QTimer::timeout, this, Guarded([this] { WorkFilesPauseEnd(); }));
    // From the worker: the outcome waits for the event loop, and for any command under way.
    FSession.OnWorkEnded([this] {
        QMetaObject::invokeMethod(this, Guarded([this] {
                                      if (FCommandsUnderWay == 0)
                                          TakeNews();
                                  }),
                                  Qt::QueuedConnection);
    });
}

TFormMain::~TFormMain() = default;

// Until the user has placed it, the window leaves room for a picture beside its controls:
// two thirds of the screen, in its middle.
void TFormMain::PlaceFirstTime()
{
    const QRect Screen = screen()->availableGeometry();
    resize((Screen.size() * 2 / 3).expandedTo(ClientSize));
    move(Screen.center() - rect().center());
}

namespace {

QAction *AddCommand(QMenu *Menu, const QString &Caption, const QList<QKeySequence> &Keys)
{
    QAction *Command = Menu->addAction(Caption);
    Command->setShortcuts(Keys);
    return Command;
}

} // namespace

// The buttons' commands are in the menu too, where their shortcuts show.
void TFormMain::CreateMenu()
{
    Fichier1 = menuBar()->addMenu(QStringLiteral("&Fichier"));
    Ouvrir = AddCommand(Fichier1, QStringLiteral("&Ouvrir"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    ReloadItem = AddCommand(Fichier1, QStringLiteral("&Reload"), {QKeySequence(Qt::Key_F5)});
    SauverItem = AddCommand(Fichier1, QStringLiteral("&Sauver"), {QKeySequence(Qt::CTRL | Qt::Key_S)});
    ExportStarsItem = Fichier1->addAction(QStringLiteral("&Exporter les étoiles…"));
    AddStarsItem = Fichier1->addAction(QStringLiteral("&Ajouter des étoiles…"));
    N1 = Fichier1->addSeparator();
    Quitter = AddCommand(Fichier1, QStringLiteral("&Quitter"), {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    Edition1 = menuBar()->addMenu(QStringLiteral("&Édition"));
    UndoItem = AddCommand(Edition1, QString(), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    RedoItem = AddCommand(Edition1, QString(),
                          {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(Ouvrir, &QAction::triggered, this, Guarded([this] { OuvrirClick(); }));
    connect(ReloadItem, &QAction::triggered, this, Guarded([this] { Button2Click(); }));
    connect(SauverItem, &QAction::triggered, this, Guarded([this] { Button3Click(); }));
    connect(ExportStarsItem, &QAction::triggered, this, Guarded([this] { ExportStarsClick(); }));
    connect(AddStarsItem, &QAction::triggered, this, Guarded([this] { AddStarsClick(); }));
    connect(UndoItem, &QAction::triggered, this, Guarded([this] { Button1Click(); }));
    connect(RedoItem, &QAction::triggered, this, Guarded([this] { Button5Click(); }));
    connect(Quitter, &QAction::triggered, this, Guarded([this] { QuitterClick(); }));
}

void TFormMain::CreateViewMenu()
{
    Affichage1 = menuBar()->addMenu(QStringLiteral("A&ffichage"));
    FitItem = AddCommand(Affichage1, QStringLiteral("&Ajuster à la fenêtre"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    ActualSizeItem = AddCommand(Affichage1, QStringLiteral("&Taille réelle"), {QKeySequence(Qt::CTRL | Qt::Key_1)});
    ZoomInItem = AddCommand(Affichage1, QStringLiteral("Zoom a&vant"),
                            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ZoomOutItem = AddCommand(Affichage1, QStringLiteral("Zoom a&rrière"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    connect(FitItem, &QAction::triggered, this, [this] { PictureScroller->Fit(); });
    connect(ActualSizeItem, &QAction::triggered, this, [this] { ZoomTo(0); });
    connect(ZoomInItem, &QAction::triggered, this, [this] { ZoomTo(Image1->ZoomStep() + 1); });
    connect(ZoomOutItem, &QAction::triggered, this, [this] { ZoomTo(Image1->StepBelow()); });
}

void TFormMain::CreateStatusLine()
{
    StatusText = new QLabel;
    statusBar()->addWidget(StatusText, 1);
    AutoProgress = new QProgressBar;
    AutoProgress->setMaximumWidth(150);
    AutoProgress->setTextVisible(false);
    AutoProgress->hide();
    statusBar()->addPermanentWidget(AutoProgress);
    ReadoutBox = new QWidget;
    auto *Readout = new QHBoxLayout(ReadoutBox);
    Readout->setContentsMargins(0, 0, 0, 0);
    statusBar()->addPermanentWidget(ReadoutBox);
    ZoomLabel = new QLabel(ZoomText(0));
    statusBar()->addPermanentWidget(ZoomLabel);
    BeforeButton = new QPushButton(QStringLiteral("Avant"));
    BeforeButton->setFocusPolicy(Qt::NoFocus);
    BeforeButton->setToolTip(QStringLiteral("Maintenu enfoncé (ou la touche B), montre l'image telle qu'ouverte"));
    statusBar()->addPermanentWidget(BeforeButton);
    connect(BeforeButton, &QPushButton::pressed, this, [this] { Image1->ShowBefore(true); });
    connect(BeforeButton, &QPushButton::released, this, [this] { Image1->ShowBefore(false); });
}

void TFormMain::CreateSliders(QWidget *Client)
{
    TrackBar1 = MakeTrackBar(Qt::Horizontal, SensitivityLimits, 10, Client);
    TrackBar1->setGeometry(110, 0, 156, 21);
    TrackBar1->setTickPosition(QSlider::TicksAbove);
    Label1 = new QLabel(Client);
    Label1->setGeometry(110, 25, 146, 13);
    Label1->setAlignment(Qt::AlignCenter);

    TrackBar2 = MakeTrackBar(Qt::Horizontal, RadiusLimits, 10, Client);
    TrackBar2->setGeometry(110, 40, 156, 21);
    TrackBar2->setTickPosition(QSlider::TicksAbove);
    Label2 = new QLabel(Client);
    Label2->setGeometry(113, 65, 147, 13);
    Label2->setAlignment(Qt::AlignCenter);

    // The smallest factor at the top, and the arrow keys moving the handle the way they point.
    TrackBar3 = MakeTrackBar(Qt::Vertical, FactorLimits, 2, Client);
    TrackBar3->setGeometry(437, 8, 25, 73);
    TrackBar3->setTickPosition(QSlider::TicksRight);
    TrackBar3->setInvertedAppearance(true);
    TrackBar3->setInvertedControls(true);

    TrackBar1->setToolTip(QStringLiteral("Sensibilité : rang, en %, du niveau de la boîte au-dessus duquel "
                                         "un pixel est reconstruit"));
    TrackBar2->setToolTip(QStringLiteral("Rayon : demi-côté de la boîte d'un clic, et pas de la recherche Auto"));
    TrackBar3->setToolTip(QStringLiteral("Facteur de l'Auto : niveau = moyenne + facteur × écart type"));

    connect(TrackBar1, &QSlider::valueChanged, this, Guarded([this] { TrackBar1Change(); }));
    connect(TrackBar2, &QSlider::valueChanged, this, Guarded([this] { TrackBar2Change(); }));
    connect(TrackBar3, &QSlider::valueChanged, this, Guarded([this] { TrackBar3Change(); }));
}

// In the room left free around the sliders and buttons, which keep their places: the target
// under the two horizontal sliders, the strength beside the factor's slider.
void TFormMain::CreateTreatmentChoice(QWidget *Client)
{
    auto *TargetLabel = new QLabel(QStringLiteral("Cible :"), Client);
    TargetLabel->setGeometry(110, 86, 34, 13);
    TargetBox = new QComboBox(Client);
    TargetBox->addItem(QStringLiteral("Pixels sombres"));
    TargetBox->addItem(QStringLiteral("Étoiles claires"));
    TargetBox->addItem(QStringLiteral("Étoiles entières"));
    TargetBox->setItemData(0, QString::fromUtf8(DarkTip), Qt::ToolTipRole);
    TargetBox->setItemData(1, QString::fromUtf8(BrightTip), Qt::ToolTipRole);
    TargetBox->setItemData(2, QString::fromUtf8(StarsTip), Qt::ToolTipRole);
    TargetBox->setGeometry(144, 82, 122, 21);
    StrengthBar = MakeTrackBar(Qt::Vertical, StrengthLimits, 10, Client);
    StrengthBar->setGeometry(462, 8, 19, 73);
    StrengthBar->setToolTip(QStringLiteral("Intensité : part de chaque traitement gardée ; au-dessous de 100 %, "
                                           "une part de l'image d'avant reste. Étoiles entières : part de la "
                                           "lumière retirée ; déplacée juste après un traitement d'étoiles, elle "
                                           "le refait aussitôt"));
    StrengthLabel = new QLabel(Client);
    StrengthLabel->setGeometry(386, 93, 95, 12);
    StrengthLabel->setAlignment(Qt::AlignRight);
    connect(TargetBox, &QComboBox::currentIndexChanged, this, Guarded([this] { TargetBoxChange(); }));
    connect(StrengthBar, &QSlider::valueChanged, this, Guarded([this] {
                StrengthBarChange();
                RetakeStars();
            }));
    TargetBoxChange();
    StrengthBarChange();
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

    SaveDialog1 = MakeSaveDialog(SaveNameFilters(), this);
    // Its filters follow the picture loaded (AfterLoad).
    StarsLayerDialog = MakeSaveDialog(SaveNameFilters(), this);
    CatalogueDialog = MakeSaveDialog(CatalogueNameFilters(), this);
}

void TFormMain::SetTabOrder()
{
    QWidget *const Order[] = {TrackBar1, Button2,   TrackBar2, Button3,    Button1,
                              Button4,   TrackBar3, Button5,   TargetBox, StrengthBar};
    for (std::size_t I = 1; I < std::size(Order); ++I)
        setTabOrder(Order[I - 1], Order[I]);
}

// The picture's area fills the client below and right of where the picture starts.
void TFormMain::PlacePictureArea()
{
    PictureScroller->setGeometry(QRect(QPoint(5, 105), QPoint(FClient->width() - 1, FClient->height() - 1)));
}

bool TFormMain::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FClient && Event->type() == QEvent::Resize)
        PlacePictureArea();
    return QMainWindow::eventFilter(Watched, Event);
}

// Both dialogs start in the folder of the picture last opened or saved.
QStringList TFormMain::RunDialog(QFileDialog &Dialog)
{
    if (!FLastFolder.isEmpty())
        Dialog.setDirectory(FLastFolder);
    return ExecuteDialog(Dialog);
}

// A name typed in full leaves the completion list of the name field open after the dialog
// has closed, over the main window, where it would take the next click; and the name it
// leaves in the field must be selected next time, to be typed over.
QStringList TFormMain::ExecuteDialog(QFileDialog &Dialog)
{
    if (auto *Name = Dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        Name->selectAll();
    const bool Accepted = Dialog.exec() == QDialog::Accepted;
    for (const QCompleter *Completion : Dialog.findChildren<QCompleter *>())
        if (Completion->popup())
            Completion->popup()->hide();
    return Accepted ? Dialog.selectedFiles() : QStringList();
}

void TFormMain::showEvent(QShowEvent *Event)
{
    // A window given back from the task bar is shown again too; only the first show counts.
    if (!Event->spontaneous())
        FormShow();
    QMainWindow::showEvent(Event);
}

// Errors of a save asked for here stop at the error box, and the window then stays.
void TFormMain::closeEvent(QCloseEvent *Event)
{
    bool Leave = false;
    ReportErrors([&] { Leave = MayDropChanges(); });
    if (!Leave) {
        Event->ignore();
        return;
    }
    FormClose();
    Event->accept();
}

// Held, B shows the picture as opened; the key's own repeats change nothing.
void TFormMain::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_B && !Event->isAutoRepeat() && Event->modifiers() == Qt::NoModifier)
        Image1->ShowBefore(true);
    else
        QMainWindow::keyPressEvent(Event);
}

void TFormMain::keyReleaseEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_B && !Event->isAutoRepeat())
        Image1->ShowBefore(false);
    else
        QMainWindow::keyReleaseEvent(Event);
}

void TFormMain::FormShow()
{
    setWindowTitle(ProgramVersion());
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
    SaveSettings();
    // The working files are whole on the disk before the program ends.
    WorkFilesPause->stop();
    ReportErrors([this] { FSession.WriteWorkFiles(); });
    FSession.Document().Close();
}

void TFormMain::QuitterClick()
{
    close();
}

// A window made without an About box (as the tests make it) has nothing to show.
void TFormMain::Apropos1Click()
{
    CancelSelection();
    if (frmAbout)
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

void TFormMain::TrackBar3Change()
{
    ShowStatus(FactorText(TrackBar3->value()));
}

void TFormMain::TargetBoxChange()
{
    TargetBox->setToolTip(TargetBox->itemData(TargetBox->currentIndex(), Qt::ToolTipRole).toString());
}

void TFormMain::StrengthBarChange()
{
    StrengthLabel->setText(QStringLiteral("Intensité : %1 %").arg(StrengthBar->value()));
}

// Keys and menu zoom about the middle of what is shown.
void TFormMain::ZoomTo(int Step)
{
    PictureScroller->Zoom(Step);
}

// A narrow window cuts the line short: the whole text stays under the pointer.
void TFormMain::ShowStatus(const QString &Text)
{
    StatusText->setText(Text);
    StatusText->setToolTip(Text);
}
