// The session's whole-stars commands, and their treatment made again at another strength;
// the stars layer written out, and put back at a share that may be tried again.
#include "Session.h"

#include "Errors.h"
#include "Formats.h"
#include "PictureFile.h"
#include "StarsLayer.h"

#include <QFileInfo>
#include <algorithm>

namespace {

const QString &StarsAddedLabel()
{
    static const QString Label = QStringLiteral("Étoiles ajoutées");
    return Label;
}

} // namespace

TStarsDone TSession::ReleaseStars(QPoint Press, QPoint Release, const TSettings &Settings)
{
    StartCommand();
    return TakeStars(ReleaseLabel(Press, Release), FDocument.ChooseStars(Press, Release, Settings),
                     Settings.Options.Strength);
}

TStarsDone TSession::AutoStars(const TSettings &Settings)
{
    StartCommand();
    if (!HasFrame())
        return {};
    return TakeStars(QStringLiteral("Auto"), FDocument.ChooseEveryStar(Settings), Settings.Options.Strength);
}

TStarsDone TSession::TakeStars(const QString &Label, TStarsChoice Choice, int Strength)
{
    if (Choice.Chosen.empty())
        return {};
    TStarsDone Done;
    Change(Label, [&] { Done = FDocument.ReduceStarsOf(Choice.Catalogue, Choice.Chosen, Strength); });
    FStarsTaken = TStarsTaken{std::move(Choice), Label};
    return Done;
}

std::optional<TStarsDone> TSession::RetakeStars(int Strength)
{
    TakeNews();
    if (!FStarsTaken)
        return std::nullopt;
    TStarsDone Done;
    RetakeLast(FStarsTaken->Label,
               [&] { Done = FDocument.ReduceStarsOf(FStarsTaken->Choice.Catalogue, FStarsTaken->Choice.Chosen, Strength); });
    return Done;
}

// With no picture, "Aucune image chargée" as for any treatment. A picture loaded from a working
// file as it stands has no picture as opened to be measured against.
void TSession::ExportStars(const QString &Path)
{
    StartCommand();
    FDocument.Values();
    if (FOpened.Width() != Picture().Width() || FOpened.Height() != Picture().Height())
        throw QuivanError(QStringLiteral("Image reprise d'une session précédente : la couche d'étoiles se mesure "
                                         "contre l'image telle qu'ouverte, ouvrez d'abord son fichier"));
    const PictureHolder Layer = FDocument.StarsLayerAgainst(FOpened);
    CheckStarsLayerName(Layer, Path);
    WriteSayingWhy(Layer, Path, StarsLayerHistory(FDocument.History()));
}

// A layer that does not fit is refused before any sample changes: there is no step to record.
// With no picture, "Aucune image chargée" before any file is read.
void TSession::AddStars(const QString &Path, int Share)
{
    StartCommand();
    FDocument.Values();
    TStarsAdded Added{ReadStarsLayer(Path), Path};
    FDocument.AddStars(Added.Layer, Share, Path);
    PictureChanged(FHistory.Record(StarsAddedLabel(), Picture()));
    FStarsAdded = std::move(Added);
}

bool TSession::RetakeAddedStars(int Share)
{
    TakeNews();
    if (!FStarsAdded)
        return false;
    RetakeLast(StarsAddedLabel(), [&] { FDocument.AddStars(FStarsAdded->Layer, Share, FStarsAdded->Path); });
    return true;
}

bool TSession::StarTreated(const TStar &Star) const
{
    if (!FStarsTaken)
        return false;
    const std::vector<TStar> &Stars = FStarsTaken->Choice.Catalogue.Stars;
    const std::vector<int> &Chosen = FStarsTaken->Choice.Chosen;
    return &Star >= Stars.data() && &Star < Stars.data() + Stars.size()
           && std::find(Chosen.begin(), Chosen.end(), int(&Star - Stars.data())) != Chosen.end();
}
