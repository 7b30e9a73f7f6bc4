/*
 * Keeps the states a picture went through as a row of steps, with FAt marking the present: steps
 * before it carry the content for going back, those from it on the content for going forward.
 * Record compares the picture with the private copy FPresent, and Undo and Redo swap tiles through
 * GoThrough, so picture and copy must be equal between calls. Start comes first, since it fills
 * that copy. States are named by number, and PictureOf rebuilds one by walking from the present.
 * Record and GoThrough both end in KeepToBudget, which moves tiles to disk or drops steps.
 */
#include "History.h"

#include "Errors.h"

#include <QDir>
#include <QFile>

namespace {

PictureHolder CopyOf(const PictureHolder &Image)
{
    PictureHolder Copy;
    Copy.AssignCopyOf(Image);
    return Copy;
}

} // namespace

THistory::THistory(const QString &StepsFolder, qint64 MemoryBudget)
    : FFolder(StepsFolder)
    , FMemoryBudget(MemoryBudget)
{
    // Steps of an earlier run belong to a history that is gone.
    QDir(FFolder).removeRecursively();
}

THistory::~THistory()
{
    QDir(FFolder).removeRecursively();
}

void THistory::Start(const PictureHolder &Image, THistoryStart From)
{
    ForgetAll();
    FStart = From;
    FPresent = CopyOf(Image);
    // FLastId runs on from one history to the next, so a number noted during an earlier one never
    // matches a state of this one.
    FBottom = ++FLastId;
    FRedoAtTop = From == THistoryStart::File ? FBottom : AsItStands;
}

PictureHolder::TRows THistory::Record(const QString &Label, PictureHolder &Image)
{
    const PictureHolder::TRows Rows = Image.TakeChangedRows();
    std::shared_ptr<const TStepTiles> Tiles = TStepTiles::Between(FPresent, Image, Rows);
    // Tiles holds the content before the change; its opposite, taken from Image, brings the copy
    // up to date without copying the whole picture.
    Tiles->Opposite(Image)->ApplyTo(FPresent);
    FPresent.TakeChangedRows();
    if (FAt < int(FSteps.size())) {
        // The redo file held the first step ahead: it keeps holding it.
        if (FBranch)
            Forget(FBranch->Step);
        // With states 1, 2, 3, 4 and two Undos, FAt is 1 and state 2 is shown. A new change keeps
        // the step 2 to 3 as the branch, drops 3 to 4, and adds state 5: the redo file is then to
        // hold state 3.
        FBranch = TBranch{Shown(), FSteps[std::size_t(FAt)]};
        FRedoAtTop = FBranch->Step.After;
        // The branch owns the spilled file from here on; with the path left in place, the loop
        // below would delete it.
        FSteps[std::size_t(FAt)].Spilled.clear();
        while (int(FSteps.size()) > FAt) {
            Forget(FSteps.back());
            FSteps.pop_back();
        }
    }
    FSteps.push_back({Label, ++FLastId, std::move(Tiles), {}});
    ++FAt;
    while (FAt > MostSteps)
        DropOldest();
    KeepToBudget();
    return Rows;
}

PictureHolder::TRows THistory::TakeBackLast(PictureHolder &Image)
{
    // The last step must exist and be done (FAt at the end), as just after Record: only then do
    // its tiles hold the content before it.
    TStep &Last = FSteps.back();
    TilesOf(Last, Image)->ApplyTo(Image);
    TilesOf(Last, FPresent)->ApplyTo(FPresent);
    FPresent.TakeChangedRows();
    Forget(Last);
    FSteps.pop_back();
    --FAt;
    return Image.TakeChangedRows();
}

std::optional<PictureHolder::TRows> THistory::Undo(PictureHolder &Image)
{
    if (FAt == 0)
        return std::nullopt;
    const PictureHolder::TRows Rows = GoThrough(FSteps[std::size_t(FAt - 1)], Image);
    --FAt;
    return Rows;
}

std::optional<PictureHolder::TRows> THistory::Redo(PictureHolder &Image)
{
    if (FAt == int(FSteps.size()))
        return std::nullopt;
    const PictureHolder::TRows Rows = GoThrough(FSteps[std::size_t(FAt)], Image);
    ++FAt;
    if (FAt == int(FSteps.size()))
        FRedoAtTop = Shown();
    return Rows;
}

// The step's tiles go onto the picture, and the step keeps what they covered: the way back.
PictureHolder::TRows THistory::GoThrough(TStep &Step, PictureHolder &Image)
{
    const std::shared_ptr<const TStepTiles> Tiles = TilesOf(Step, Image);
    // Taken before ApplyTo overwrites what it reads. Likewise a spilled step is read above before
    // Forget deletes its file.
    std::shared_ptr<const TStepTiles> Back = Tiles->Opposite(Image);
    Tiles->ApplyTo(Image);
    Tiles->ApplyTo(FPresent);
    FPresent.TakeChangedRows();
    Forget(Step);
    Step.Tiles = std::move(Back);
    // FAt has not moved yet, but KeepToBudget passes over the steps on both sides of it, so Step
    // is neither spilled nor dropped here.
    KeepToBudget();
    return Image.TakeChangedRows();
}

QString THistory::UndoLabel() const
{
    return FAt == 0 ? QString() : FSteps[std::size_t(FAt - 1)].Label;
}

QString THistory::RedoLabel() const
{
    return FAt == int(FSteps.size()) ? QString() : FSteps[std::size_t(FAt)].Label;
}

TStateId THistory::UndoFileState() const
{
    if (FAt > 0)
        return IdAt(FAt - 1);
    // A working file loaded as it stands is the bottom until a change: the other one stays.
    return FStart == THistoryStart::File || !FSteps.empty() ? FBottom : AsItStands;
}

TStateId THistory::RedoFileState() const
{
    return FAt < int(FSteps.size()) ? IdAt(FAt + 1) : FRedoAtTop;
}

std::optional<int> THistory::IndexOf(TStateId State) const
{
    // Up to and including size(): there is one state more than there are steps.
    for (int At = 0; At <= int(FSteps.size()); ++At)
        if (IdAt(At) == State)
            return At;
    return std::nullopt;
}

PictureHolder THistory::PictureOf(TStateId State, const PictureHolder &Image) const
{
    PictureHolder Picture = CopyOf(Image);
    const bool OnBranch = FBranch && FBranch->Step.After == State;
    // A branch state is not in the row, so the walk goes to its base and the branch step is
    // applied last.
    const std::optional<int> Target = IndexOf(OnBranch ? FBranch->Base : State);
    if (!Target)
        throw QuivanError(QStringLiteral("État d'historique inconnu"));
    for (int At = FAt; At > *Target; --At)
        TilesOf(FSteps[std::size_t(At - 1)], Picture)->ApplyTo(Picture);
    for (int At = FAt; At < *Target; ++At)
        TilesOf(FSteps[std::size_t(At)], Picture)->ApplyTo(Picture);
    if (OnBranch)
        TilesOf(FBranch->Step, Picture)->ApplyTo(Picture);
    return Picture;
}

std::shared_ptr<const TStepTiles> THistory::TilesOf(const TStep &Step, const PictureHolder &Image) const
{
    return Step.Tiles ? Step.Tiles : TStepTiles::Read(Step.Spilled, Image);
}

void THistory::Forget(const TStep &Step)
{
    if (!Step.Spilled.isEmpty())
        QFile::remove(Step.Spilled);
}

void THistory::ForgetAll()
{
    for (const TStep &Step : FSteps)
        Forget(Step);
    if (FBranch)
        Forget(FBranch->Step);
    FSteps.clear();
    FBranch.reset();
    FAt = 0;
}

// The state at the bottom goes, and with it whatever only it could make.
void THistory::DropOldest()
{
    Forget(FSteps.front());
    // The state after the dropped step becomes the new bottom, so FAt must be above 0 on entry.
    FBottom = FSteps.front().After;
    FSteps.pop_front();
    --FAt;
    if (FBranch && !IndexOf(FBranch->Base)) {
        Forget(FBranch->Step);
        FBranch.reset();
    }
    // While a branch is kept, FRedoAtTop may be its state, which IndexOf cannot find, so it is
    // left alone.
    if (!FBranch && !IndexOf(FRedoAtTop))
        FRedoAtTop = AsItStands;
}

qint64 THistory::MemoryHeld() const
{
    // The branch's tiles count against the budget, though KeepToBudget spills only those in
    // FSteps.
    qint64 Bytes = FBranch && FBranch->Step.Tiles ? FBranch->Step.Tiles->Bytes() : 0;
    for (const TStep &Step : FSteps)
        Bytes += Step.Tiles ? Step.Tiles->Bytes() : 0;
    return Bytes;
}

// The steps farthest from the present go to disk first; the two next to it stay in memory,
// so that the next Undo and Redo read nothing. A step that finds no room on the disk goes,
// with every step beyond it.
void THistory::KeepToBudget()
{
    // With 5 steps and FAt at 3, the order is 0, 1, 4; steps 2 and 3 are never reached.
    for (int Distance = int(FSteps.size()); Distance > 0 && MemoryHeld() > FMemoryBudget; --Distance) {
        for (const int Index : {FAt - 1 - Distance, FAt + Distance}) {
            if (Index < 0 || Index >= int(FSteps.size()) || MemoryHeld() <= FMemoryBudget)
                continue;
            TStep &Step = FSteps[std::size_t(Index)];
            if (!Step.Tiles || Step.Tiles->IsWhole())
                continue;
            // Numbers are not used twice, so a path left in Spilled after its file went cannot
            // name another step's file.
            const QString Path = QDir(FFolder).filePath(QStringLiteral("%1.step").arg(++FLastSpilled));
            try {
                if (!QDir().mkpath(FFolder))
                    throw CannotCreateFile(FFolder);
                Step.Tiles->Save(Path);
                // Set only once Save has returned: until then the step still has its tiles in
                // memory.
                Step.Spilled = Path;
                Step.Tiles.reset();
            } catch (const QuivanError &Error) {
                if (!FDroppedSaid)
                    FNotice = QStringLiteral("Historique raccourci, les étapes les plus anciennes retirées : %1")
                                  .arg(Error.Message());
                FDroppedSaid = true;
                if (Index < FAt) {
                    for (int Dropped = 0; Dropped <= Index; ++Dropped)
                        DropOldest();
                } else {
                    while (int(FSteps.size()) > Index) {
                        Forget(FSteps.back());
                        FSteps.pop_back();
                    }
                }
                // Indexes have shifted, so the pass starts afresh; at least one step went, which
                // bounds the recursion.
                return KeepToBudget();
            }
        }
    }
}
