// The window's side of whole stars: their commands, the mask, the catalogue written out, the
// star under the pointer, and the stars layer written out and put back.
#include "UfrmMain.h"

#include "Declare.h"
#include "PictureView.h"
#include "SaveFilters.h"
#include "StatusTexts.h"
#include "TApplication.h"
#include "WaitCursor.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The share of the stars put back, asked once they are back whole: Moved is told each share
// the slider reaches. Whether the dialog was closed with OK.
bool AskStarsShare(QWidget *Parent, const std::function<void(int Share)> &Moved)
{
    QDialog Box(Parent);
    Box.setWindowTitle(QStringLiteral("Ajouter des étoiles"));
    auto *Said = new QLabel(&Box);
    auto *Share = new QSlider(Qt::Horizontal, &Box);
    Share->setRange(StarsShareLimits.Lowest, StarsShareLimits.Highest);
    Share->setValue(StarsShareLimits.Start);
    Share->setPageStep(10);
    Share->setTickInterval(50);
    Share->setTickPosition(QSlider::TicksBelow);
    Share->setMinimumWidth(240);
    Share->setToolTip(QStringLiteral("Part de la couche d'étoiles remise sur l'image : à 100 %, les étoiles "
                                     "retirées reviennent telles qu'elles étaient ; à 200 %, deux fois plus fortes"));
    const auto ShowShare = [Said](int Value) { Said->setText(QStringLiteral("Part des étoiles : %1 %").arg(Value)); };
    ShowShare(Share->value());
    QObject::connect(Share, &QSlider::valueChanged, &Box, ShowShare);
    QObject::connect(Share, &QSlider::valueChanged, &Box, Guarded(Moved));
    auto *Buttons = new QDialogButtonBox(&Box);
    Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    Buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Box, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Box, &QDialog::reject);
    auto *Layout = new QVBoxLayout(&Box);
    Layout->addWidget(Said);
    Layout->addWidget(Share);
    Layout->addWidget(Buttons);
    return Box.exec() == QDialog::Accepted;
}

} // namespace

void TFormMain::CreateStarsCommands()
{
    StarMaskItem = Affichage1->addAction(QStringLiteral("&Masque d'étoiles"));
    StarMaskItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    StarMaskItem->setCheckable(true);
    connect(StarMaskItem, &QAction::toggled, this, Guarded([this] { ShowStarMask(); }));
    // A search over a large frame at every step of a drag would hold the slider back: the
    // mask follows the treatment made again once the slider is let go.
    connect(StrengthBar, &QSlider::sliderReleased, this, Guarded([this] {
                if (FSession.TreatedStars())
                    ShowStarMask();
            }));

    ExportCatalogueItem = new QAction(QStringLiteral("E&xporter le catalogue…"), this);
    Fichier1->insertAction(RecentMenu->menuAction(), ExportCatalogueItem);
    connect(ExportCatalogueItem, &QAction::triggered, this, Guarded([this] { ExportCatalogueClick(); }));

    StarLabel = new QLabel;
    ReadoutBox->layout()->addWidget(StarLabel);
}

// Named as the step it made, which the Édition menu shows too.
void TFormMain::ShowStarsDone(const TStarsDone &Done)
{
    ShowStatus(StarsText(FSession.UndoLabel(), Done.Stars, Done.LightTaken));
}

void TFormMain::RetakeStars()
{
    // Only a whole-stars step just made is made again: otherwise the line says the strength
    // waits for the next treatment, where the slider would seem to do nothing.
    if (Settings().Options.Target != TTarget::Stars || !FSession.TreatedStars()) {
        ShowStatus(StrengthForNextText(StrengthBar->value()));
        return;
    }
    Command([&] {
        if (const std::optional<TStarsDone> Done = FSession.RetakeStars(StrengthBar->value()))
            ShowStarsDone(*Done);
    });
}

void TFormMain::ShowStarMask()
{
    if (StrengthBar->isSliderDown())
        return;
    if (!StarMaskItem->isChecked() || !FSession.HasFrame()) {
        Image1->SetMask({});
        return;
    }
    // The band of a drag under way is in the picture's bytes, where the stars are looked for.
    CancelSelection();
    const WaitCursor Hourglass;
    Image1->SetMask(FSession.Document().Mask(Settings().Stars.Detect));
}

const TStarCatalogue *TFormMain::KnownStars() const
{
    const TStarCatalogue *Found = FSession.Document().KnownStars();
    return Found ? Found : FSession.TreatedStars();
}

void TFormMain::ExportCatalogueClick()
{
    CancelSelection();
    const QStringList Names = RunDialog(*CatalogueDialog);
    if (Names.isEmpty())
        return;
    const QString Name = SavedName(Names.first(), CatalogueDialog->selectedNameFilter(), CatalogueNameFilters());
    {
        const WaitCursor Hourglass;
        FSession.Run(FileStep(TStep::Catalogue, Name, Settings()));
    }
    FLastFolder = QFileInfo(Name).absolutePath();
    ShowStatus(CatalogueText(QFileInfo(Name).fileName()));
}

void TFormMain::ExportStarsClick()
{
    CancelSelection();
    const QStringList Names = RunDialog(*StarsLayerDialog);
    if (Names.isEmpty())
        return;
    const QString Name = SavedName(Names.first(), StarsLayerDialog->selectedNameFilter());
    if (Name.isEmpty()) {
        ShowInfo(NotWrittenText(Names.first()));
        return;
    }
    Command([&] {
        const WaitCursor Hourglass;
        FSession.ExportStars(Name);
    });
    FLastFolder = QFileInfo(Name).absolutePath();
    ShowStatus(StarsExportedText(QFileInfo(Name).fileName(), SavedFormat(Name)));
}

void TFormMain::AddStarsClick()
{
    CancelSelection();
    const QStringList Names = RunDialog(*OpenDialog1);
    if (Names.isEmpty())
        return;
    const QString FileName = QFileInfo(Names.first()).fileName();
    Command([&] {
        const WaitCursor Hourglass;
        FSession.Run(FileStep(TStep::AddStars, Names.first(), Settings()));
        ShowStatus(StarsAddedText(FileName, StarsShareLimits.Start));
    });
    const bool Kept = AskStarsShare(this, [&](int Share) {
        Command([&] {
            if (FSession.RetakeAddedStars(Share))
                ShowStatus(StarsAddedText(FileName, Share));
        });
    });
    if (!Kept)
        Button1Click();
}
