// The session's whole-stars commands, and their treatment made again at another strength.
#include "Session.h"

#include <algorithm>
#include <cstring>
#include <variant>

namespace {

// Area of Picture as From holds it, the picture shown and the full-depth samples alike; From
// is the same picture before a change, so its samples have the same type and layout.
void PutBack(PictureHolder &Picture, const PictureHolder &From, const TRect &Area)
{
    if (Area.IsEmpty())
        return;
    const std::size_t Width = std::size_t(Area.X2 - Area.X1 + 1);
    for (int Y = Area.Y1; Y <= Area.Y2; ++Y)
        std::memcpy(Picture.Edit().Row(Y) + 3 * Area.X1, From.Picture().Row(Y) + 3 * Area.X1, 3 * Width);
    if (TDeepLayer *Deep = Picture.EditDeep()) {
        std::visit(
            [&](auto &Values) {
                const auto &Old = std::get<std::decay_t<decltype(Values)>>(From.Deep()->Samples);
                for (int Channel = 0; Channel < Deep->Channels; ++Channel)
                    for (int Y = Area.Y1; Y <= Area.Y2; ++Y) {
                        const std::size_t Start = Deep->IndexOf(Channel, Area.X1, Y);
                        std::copy_n(Old.begin() + Start, Width, Values.begin() + Start);
                    }
            },
            Deep->Samples);
    }
    Picture.Changed(Area);
}

TRect Bounding(const TRect &A, const TRect &B)
{
    if (A.IsEmpty())
        return B;
    if (B.IsEmpty())
        return A;
    return {std::min(A.X1, B.X1), std::min(A.Y1, B.Y1), std::max(A.X2, B.X2), std::max(A.Y2, B.Y2)};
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
    std::shared_ptr<const PictureHolder> Before = PushChange(Label);
    const TStarsDone Done = FDocument.ReduceStarsOf(Choice.Catalogue, Choice.Chosen, Strength);
    FStarsTaken = TStarsTaken{std::move(Before), std::move(Choice), Done.Changed};
    return Done;
}

// The step's undo file is written from the picture before the treatment, which this does not
// touch: the history stays as it was. Only what the treatment changed is put back, so that a
// slider moved over a large frame answers at once.
std::optional<TStarsDone> TSession::RetakeStars(int Strength)
{
    TakeNews();
    if (!FStarsTaken)
        return std::nullopt;
    PutBack(Picture(), *FStarsTaken->Before, FStarsTaken->Changed);
    FDocument.ForgetLastStep();
    const TStarsDone Done = FDocument.ReduceStarsOf(FStarsTaken->Choice.Catalogue, FStarsTaken->Choice.Chosen, Strength);
    FStarsTaken->Changed = Bounding(FStarsTaken->Changed, Done.Changed);
    return Done;
}
