// The session's whole-stars commands, and their treatment made again at another strength;
// the stars layer written out, and put back at a share that may be tried again.
#include "Session.h"

#include "Errors.h"
#include "Formats.h"
#include "PictureFile.h"
#include "StarsLayer.h"

#include <QFileInfo>
#include <algorithm>

std::optional<TStarsDone> TSession::RetakeStars(int Strength)
{
    TakeNews();
    if (!FLastStep || !FLastStep->Planned.OnStars())
        return std::nullopt;
    TPlannedStep Retaken = FLastStep->Planned;
    Retaken.Step.Settings.Options.Strength = Strength;
    return RetakeLast(Retaken).Stars;
}

// With no picture, "Aucune image chargée" as for any treatment. A picture loaded from a working
// file as it stands has no picture as opened to be measured against.
void TSession::ExportStars(const QString &Path)
{
    StartCommand();
    FDocument.Values();
    const PictureHolder &Opened = FDocument.Loaded();
    if (Opened.Width() != Picture().Width() || Opened.Height() != Picture().Height())
        throw QuivanError(QStringLiteral("Image reprise d'une session précédente : la couche d'étoiles se mesure "
                                         "contre l'image telle qu'ouverte, ouvrez d'abord son fichier"));
    const PictureHolder Layer = StarsLayer(Opened, Picture());
    CheckStarsLayerName(Layer, Path);
    WriteSayingWhy(Layer, Path, StarsLayerHistory(FDocument.History()));
}

bool TSession::RetakeAddedStars(int Share)
{
    TakeNews();
    if (!FLastStep || FLastStep->Planned.Step.Kind != TStep::AddStars)
        return false;
    TPlannedStep Retaken = FLastStep->Planned;
    Retaken.Step.Settings.Stars.Share = Share;
    RetakeLast(Retaken);
    return true;
}

const TStarCatalogue *TSession::TreatedStars() const
{
    return FLastStep && FLastStep->Planned.OnStars() ? FLastStep->Planned.Stars.Catalogue.get() : nullptr;
}

bool TSession::StarTreated(const TStar &Star) const
{
    const TStarCatalogue *Treated = TreatedStars();
    if (!Treated)
        return false;
    const std::vector<TStar> &Stars = Treated->Stars;
    const std::vector<int> &Chosen = FLastStep->Planned.Stars.Chosen;
    return &Star >= Stars.data() && &Star < Stars.data() + Stars.size()
           && std::find(Chosen.begin(), Chosen.end(), int(&Star - Stars.data())) != Chosen.end();
}
