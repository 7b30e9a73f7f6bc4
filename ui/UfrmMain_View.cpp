/*
 * Adds the main window's view extras and keeps them in step with the session's picture: stretch,
 * histogram panel, pixel readout, recent files and stored settings. CreateViewExtras makes widgets
 * and menu items that the other methods use without a null test, so it has to run before them. A
 * dropped or recent file goes through OpenAsked, which can stop before LoadImage; a command line
 * path goes straight to it. ShowStretch and ShowHistogram read the checked items and the picture
 * afresh, so calling them again is how a change reaches the screen. SaveSettings and
 * RestoreSettings have to agree on their keys.
 */
#include "UfrmMain.h"

#include "SaveFilters.h"
#include "Histogram.h"
#include "PictureArea.h"
#include "PictureView.h"
#include "StatusTexts.h"
#include "TApplication.h"

#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QLayout>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <algorithm>
#include <memory>

namespace {

// Applied both when a file is remembered and when the stored list is read back.
constexpr int MostRecentFiles = 5;

// Kept as an INI file in the user's own configuration folder.
std::unique_ptr<QSettings> StoredSettings()
{
    // Each call opens a new object; pending values are written at the latest when the caller's
    // pointer goes out of scope.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quivan"),
                                       QStringLiteral("quivan"));
}

// The one local file a drag carries, or nothing.
QString DroppedFile(const QMimeData *Data)
{
    // Two files at once or a web link give an empty string, which both drag handlers take as a
    // refusal.
    if (!Data || !Data->hasUrls() || Data->urls().size() != 1 || !Data->urls().first().isLocalFile())
        return QString();
    return Data->urls().first().toLocalFile();
}

} // namespace

void TFormMain::CreateViewExtras()
{
    // The order of these calls is the order in the menu: separator, stretch, then histogram.
    Affichage1->addSeparator();
    CreateStretchItem();
    CreateHistogramDock();
    CreateFactorLabel();
    ValueLabel = new QLabel;
    ReadoutBox->layout()->addWidget(ValueLabel);
    Image1->OnLeave = [this] { ClearPointer(); };
    CreateBeforeLabel();
    RecentMenu = new QMenu(QStringLiteral("Fichiers &récents"), this);
    Fichier1->insertMenu(N1, RecentMenu);
    CreateStarsCommands();
    setAcceptDrops(true);
}

void TFormMain::CreateStretchItem()
{
    StretchItem = Affichage1->addAction(QStringLiteral("Étirement a&utomatique"));
    StretchItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    StretchItem->setCheckable(true);
    // The histogram is refreshed too, because its stretch marks depend on this item.
    connect(StretchItem, &QAction::toggled, this, Guarded([this] {
                ShowStretch();
                ShowHistogram();
            }));
}

void TFormMain::CreateHistogramDock()
{
    Histogram = new HistogramView;
    HistogramDock = new QDockWidget(QStringLiteral("Histogramme"), this);
    HistogramDock->setObjectName(QStringLiteral("Histogramme"));
    HistogramDock->setWidget(Histogram);
    // Below the picture's area: the controls above it stay where they are.
    HistogramDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    HistogramDock->setFeatures(QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::BottomDockWidgetArea, HistogramDock);
    HistogramDock->hide();
    // The dock's own action follows the panel even when it is closed by its button, so its checked
    // state can stand for "panel open" elsewhere.
    HistogramItem = HistogramDock->toggleViewAction();
    HistogramItem->setText(QStringLiteral("&Histogramme"));
    HistogramItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    Affichage1->addAction(HistogramItem);
    connect(HistogramItem, &QAction::toggled, this, Guarded([this] { ShowHistogram(); }));
}

void TFormMain::CreateFactorLabel()
{
    Label3 = new QLabel(FClient);
    // Over the strength's label, in the room left under the Auto button and the two sliders.
    Label3->setGeometry(386, 81, 95, 12);
    Label3->setAlignment(Qt::AlignRight);
    // valueChanged fires only on a change, so the starting value has to be written here.
    Label3->setText(FactorText(TrackBar3->value()));
    connect(TrackBar3, &QSlider::valueChanged, this, [this](int Factor) {
        Label3->setText(FactorText(Factor));
        ShowAutoLevel();
    });
}

void TFormMain::CreateBeforeLabel()
{
    // A child of the scroller, not of the picture, so it keeps its corner while the picture
    // scrolls; raise() then keeps it above the viewport.
    BeforeLabel = new QLabel(QStringLiteral("Avant"), PictureScroller);
    BeforeLabel->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 2px 6px;"));
    BeforeLabel->adjustSize();
    BeforeLabel->move(6, 6);
    BeforeLabel->hide();
    Image1->OnShowBefore = [this](bool Before) {
        BeforeLabel->setVisible(Before);
        BeforeLabel->raise();
    };
}

void TFormMain::ShowZoom()
{
    // A ratio, when there is one, takes precedence over the zoom step.
    const auto &Ratio = Image1->Ratio();
    ZoomLabel->setText(Ratio ? RatioText(Ratio->Num, Ratio->Den) : ZoomText(Image1->ZoomStep()));
    // The pointer now stands over another pixel, or none.
    const QPoint OnArea = PictureScroller->viewport()->mapFromGlobal(QCursor::pos());
    const QPoint OnView = Image1->mapFromGlobal(QCursor::pos());
    // Both tests are needed. With a picture 2000 wide in a viewport 800 wide, a pointer at 900 may
    // be over the view's rectangle yet outside the visible part; with a small picture it may be in
    // the viewport but beside the picture.
    if (Image1->isVisible() && PictureScroller->viewport()->rect().contains(OnArea) && Image1->rect().contains(OnView)) {
        const QPoint Pixel = Image1->PixelAt(OnView);
        ShowPointer(Pixel.x(), Pixel.y());
    } else {
        ClearPointer();
    }
}

void TFormMain::ShowPointer(int X, int Y)
{
    lbl1->setText(QStringLiteral("(X,Y) : (%1, %2)").arg(X).arg(Y));
    lbl1->adjustSize();
    const QString Value = ValueText(FSession.Picture(), X, Y);
    // The place is shown only along with a value, so a point without one leaves the label empty.
    ValueLabel->setText(Value.isEmpty() ? Value : FitsPlaceText(FSession.Picture(), X, Y) + Value);
    const TStarCatalogue *Stars = KnownStars();
    // Star stays null without a catalogue or a star under the pointer, and StarTreated is then not
    // called.
    const TStar *Star = Stars ? StarUnder(*Stars, {X, Y}) : nullptr;
    StarLabel->setText(StarText(Star, Star && FSession.StarTreated(*Star)));
}

void TFormMain::ClearPointer()
{
    lbl1->clear();
    ValueLabel->clear();
    StarLabel->clear();
}

void TFormMain::ShowStretch()
{
    // The table is built from the current picture, so it has to be made again whenever the picture
    // changes. Switching off touches the view only if it was stretched.
    if (StretchItem->isChecked() && FSession.Picture().HasPicture())
        Image1->SetStretch(TStretchTable(FSession.Stretch(), FSession.Picture()));
    else if (Image1->Stretched())
        Image1->SetStretch(std::nullopt);
}

// Counted again after every command while the panel is open: a treatment changes the picture.
void TFormMain::ShowHistogram()
{
    // A closed panel costs no counting; opening it triggers this method through the item's toggled
    // signal.
    if (!HistogramItem->isChecked() || !FSession.Picture().HasPicture())
        return;
    Histogram->SetCounts(CountValues(FSession.Picture()));
    ShowAutoLevel();
    Histogram->SetStretchMarks(StretchItem->isChecked() ? std::optional(FSession.Stretch()) : std::nullopt);
}

// Where Auto would take its level, as it takes it; no line over a picture with no frame behind
// it.
void TFormMain::ShowAutoLevel()
{
    if (!HistogramItem->isChecked())
        return;
    // Depends on the factor slider but not on the counts, so moving the slider calls this alone
    // and spares a recount.
    Histogram->SetLevel(FSession.HasFrame() ? std::optional(FSession.Document().AutoLevel(TrackBar3->value()))
                                            : std::nullopt);
}

void TFormMain::AfterLoad()
{
    ShowStretch();
    SaveDialog1->selectNameFilter(DefaultSaveFilter(FSession.Source()));
    StarsLayerDialog->setNameFilters(StarsLayerNameFilters(FSession.Picture()));
    // Selected after the list is replaced, since the choice has to be among the new filters.
    StarsLayerDialog->selectNameFilter(DefaultSaveFilter(FSession.Source()));
}

void TFormMain::ShowSaved(const QString &Name)
{
    ShowStatus(SavedText(QFileInfo(Name).fileName(), SavedFormat(Name)));
}

void TFormMain::OpenAsked(const QString &Path)
{
    // Comes before the question, so the selection is gone even if the user then keeps the current
    // picture.
    CancelSelection();
    if (MayDropChanges())
        LoadImage(Path);
}

// Nothing is on screen yet, so there is nothing to ask about.
void TFormMain::OpenFromCommandLine(const QStringList &Arguments)
{
    // Entry 0 is skipped as the program itself; of several files only the first is opened.
    if (Arguments.size() > 1)
        LoadImage(Arguments[1]);
}

void TFormMain::dragEnterEvent(QDragEnterEvent *Event)
{
    if (!DroppedFile(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

// Opened once the drop is over: the save question must not run inside the drag's own loop.
void TFormMain::dropEvent(QDropEvent *Event)
{
    const QString Path = DroppedFile(Event->mimeData());
    if (Path.isEmpty())
        return;
    Event->acceptProposedAction();
    // The lambda holds its own copy of the path, because the event and its data are gone by the
    // time it runs.
    QMetaObject::invokeMethod(this, Guarded([this, Path] { OpenAsked(Path); }), Qt::QueuedConnection);
}

void TFormMain::RememberOpened(const QString &Path)
{
    // Made absolute so that one file reached by two relative paths counts as one entry.
    const QString Full = QFileInfo(Path).absoluteFilePath();
    // Removing before prepending moves a known file to the front: A, B, C becomes C, A, B when C
    // is opened. A sixth distinct file pushes out the oldest.
    FRecentFiles.removeAll(Full);
    FRecentFiles.prepend(Full);
    while (FRecentFiles.size() > MostRecentFiles)
        FRecentFiles.removeLast();
    UpdateRecentMenu();
    const auto Stored = StoredSettings();
    Stored->setValue(QStringLiteral("fichiers/recents"), FRecentFiles);
    // The folder is only stored here, not derived from Path, so FLastFolder must already be up to
    // date.
    Stored->setValue(QStringLiteral("fichiers/dossier"), FLastFolder);
}

void TFormMain::UpdateRecentMenu()
{
    RecentMenu->clear();
    for (int I = 0; I < FRecentFiles.size(); ++I) {
        // Captured by value: the list is reordered by later openings, so an index or reference
        // would point at another file.
        const QString Path = FRecentFiles[I];
        // The number is also the mnemonic: index 0 with /data/m31.fit gives "&1 m31.fit".
        QAction *Item = RecentMenu->addAction(QStringLiteral("&%1 %2").arg(I + 1).arg(QFileInfo(Path).fileName()));
        Item->setToolTip(Path);
        connect(Item, &QAction::triggered, this, Guarded([this, Path] { OpenAsked(Path); }));
    }
    RecentMenu->setEnabled(!FRecentFiles.isEmpty());
}

void TFormMain::SaveSettings() const
{
    const auto Stored = StoredSettings();
    Stored->setValue(QStringLiteral("fenetre/geometrie"), saveGeometry());
    Stored->setValue(QStringLiteral("reglages/sensibilite"), TrackBar1->value());
    Stored->setValue(QStringLiteral("reglages/rayon"), TrackBar2->value());
    Stored->setValue(QStringLiteral("reglages/facteur"), TrackBar3->value());
    Stored->setValue(QStringLiteral("reglages/cible"), TargetBox->currentIndex());
    Stored->setValue(QStringLiteral("reglages/intensite"), StrengthBar->value());
    Stored->setValue(QStringLiteral("affichage/etirement"), StretchItem->isChecked());
    Stored->setValue(QStringLiteral("affichage/histogramme"), HistogramItem->isChecked());
    Stored->setValue(QStringLiteral("fichiers/dossier"), FLastFolder);
    Stored->setValue(QStringLiteral("fichiers/recents"), FRecentFiles);
}

void TFormMain::StandAside(int Run)
{
    // About a title bar's height: each window's title stays in sight.
    constexpr int Step = 32;
    // Run counts from 1: the first window stays put and the third moves 64 pixels right and down.
    // It has to follow RestoreSettings, whose restored geometry would undo the shift.
    move(pos() + QPoint(Step, Step) * (Run - 1));
}

// Quietly: a slider put back says nothing on the status line.
void TFormMain::RestoreSettings()
{
    const auto Stored = StoredSettings();
    if (Stored->contains(QStringLiteral("fenetre/geometrie")))
        restoreGeometry(Stored->value(QStringLiteral("fenetre/geometrie")).toByteArray());
    // A missing key falls back on the slider's present value, and setValue holds a stored one
    // within the slider's range.
    const auto Restore = [&](QSlider *Slider, const char *Key) {
        const QSignalBlocker Quiet(Slider);
        Slider->setValue(Stored->value(QString::fromLatin1(Key), Slider->value()).toInt());
    };
    Restore(TrackBar1, "reglages/sensibilite");
    Restore(TrackBar2, "reglages/rayon");
    Restore(TrackBar3, "reglages/facteur");
    Restore(StrengthBar, "reglages/intensite");
    {
        const QSignalBlocker Quiet(TargetBox);
        // An index stored against a longer list is pulled back: 7 with three entries selects 2,
        // and -1 selects 0. The box must already be filled.
        TargetBox->setCurrentIndex(
            std::clamp(Stored->value(QStringLiteral("reglages/cible"), 0).toInt(), 0, TargetBox->count() - 1));
    }
    // With the signals blocked, what depends on these controls has to be brought up to date by
    // hand.
    TargetBoxChange();
    StrengthBarChange();
    Label3->setText(FactorText(TrackBar3->value()));
    // Not blocked, unlike the sliders: the toggled handler runs, and with no picture loaded it
    // neither builds a table nor counts.
    StretchItem->setChecked(Stored->value(QStringLiteral("affichage/etirement"), false).toBool());
    HistogramDock->setVisible(Stored->value(QStringLiteral("affichage/histogramme"), false).toBool());
    FLastFolder = Stored->value(QStringLiteral("fichiers/dossier")).toString();
    FRecentFiles = Stored->value(QStringLiteral("fichiers/recents")).toStringList().mid(0, MostRecentFiles);
    UpdateRecentMenu();
}
