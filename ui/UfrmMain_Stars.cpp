// The window's side of whole stars: their commands, the mask, the catalogue written out and
// the star under the pointer.
#include "UfrmMain.h"

#include "PictureView.h"
#include "SaveFilters.h"
#include "StatusTexts.h"
#include "TApplication.h"
#include "WaitCursor.h"

#include <QAction>
#include <QLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>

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
    CatalogueDialog = new QFileDialog(this);
    CatalogueDialog->setOption(QFileDialog::DontUseNativeDialog);
    CatalogueDialog->setAcceptMode(QFileDialog::AcceptSave);
    CatalogueDialog->setFileMode(QFileDialog::AnyFile);
    CatalogueDialog->setNameFilters(CatalogueNameFilters());
    CatalogueDialog->setOption(QFileDialog::HideNameFilterDetails);
    CatalogueDialog->setOption(QFileDialog::DontConfirmOverwrite);

    StarLabel = new QLabel;
    ReadoutBox->layout()->addWidget(StarLabel);
}

void TFormMain::AutoStars(const TSettings &Used)
{
    Command([&] {
        TStarsDone Done;
        {
            const WaitCursor Hourglass;
            Done = FSession.AutoStars(Used);
        }
        ShowStarsDone(Done);
    });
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
        FMaskStars.reset();
        Image1->SetMask({});
        return;
    }
    const WaitCursor Hourglass;
    FMaskStars = FSession.Document().Stars(Settings().Options.Detect);
    Image1->SetMask(StarMask(*FMaskStars));
}

const TStarCatalogue *TFormMain::KnownStars() const
{
    return FMaskStars ? &*FMaskStars : FSession.TreatedStars();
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
        FSession.Document().WriteStars(Name, Settings().Options.Detect);
    }
    FLastFolder = QFileInfo(Name).absolutePath();
    ShowStatus(CatalogueText(QFileInfo(Name).fileName()));
}
