// The session's whole-stars commands, and their treatment made again at another strength.
#include "Session.h"

#include <algorithm>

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

// The step goes back to the picture before it, which costs what the treatment changed, so that
// a slider moved over a large frame answers at once; the treatment made again takes its place.
std::optional<TStarsDone> TSession::RetakeStars(int Strength)
{
    TakeNews();
    if (!FStarsTaken)
        return std::nullopt;
    PictureChanged(FHistory.TakeBackLast(Picture()));
    FDocument.ForgetLastStep();
    TStarsDone Done;
    Change(FStarsTaken->Label,
           [&] { Done = FDocument.ReduceStarsOf(FStarsTaken->Choice.Catalogue, FStarsTaken->Choice.Chosen, Strength); });
    return Done;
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
