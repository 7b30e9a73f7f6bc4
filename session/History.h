#pragma once

#include "StepTiles.h"

#include <QString>
#include <deque>
#include <memory>
#include <optional>

// Each state the picture goes through has a number of its own: "unsaved" and the working
// files are said in these numbers, never by comparing pictures.
using TStateId = qint64;
// What a working file holds when nothing of this run is to go there: it stays as it stands.
constexpr TStateId AsItStands = 0;

// Where a history started: a picture file, or one of the working files loaded as it stands
// (Undo or Redo before any picture), which then stay as they are until a change.
enum class THistoryStart
{
    None,
    File,
    UndoFile,
    RedoFile,
};

// The states the picture shown went through. A step is the tiles it changed: in memory up to
// a budget, the oldest in the steps folder beyond it. A copy of the present state lies beside
// the picture, so that a change is found by comparing the rows it touched, and Undo and Redo
// apply tiles, never a whole picture.
class THistory
{
public:
    static constexpr int MostSteps = 30;

    THistory(const QString &StepsFolder, qint64 MemoryBudget);
    // The steps folder goes with the history.
    ~THistory();
    THistory(const THistory &) = delete;
    THistory &operator=(const THistory &) = delete;

    // A history of no step from Image as it stands.
    void Start(const PictureHolder &Image, THistoryStart From);
    THistoryStart StartedFrom() const { return FStart; }
    // No picture yet, or a working file as it stands and no step since: Undo and Redo then
    // load the working files as they stand.
    bool StandsOnWorkFiles() const
    {
        return FStart == THistoryStart::None || (FStart != THistoryStart::File && FSteps.empty());
    }
    // Each gives back the rows of Image it changed or looked at.
    //
    // The change from the present state to Image, a step named Label; the steps ahead go. Only
    // the rows Image says were changed are compared.
    PictureHolder::TRows Record(const QString &Label, PictureHolder &Image);
    // Image back to the state before the last step, which is forgotten: a treatment made again
    // in its place at another strength.
    PictureHolder::TRows TakeBackLast(PictureHolder &Image);
    // None, with Image untouched, when there is no step to go through.
    std::optional<PictureHolder::TRows> Undo(PictureHolder &Image);
    std::optional<PictureHolder::TRows> Redo(PictureHolder &Image);

    QString UndoLabel() const;
    QString RedoLabel() const;
    int UndoSteps() const { return FAt; }
    int RedoSteps() const { return int(FSteps.size()) - FAt; }
    TStateId Shown() const { return IdAt(FAt); }

    // The states the working files are to hold: the one the next Undo brings back and the next
    // Redo's. With no step that way, what the file last held: the picture at the bottom, or
    // the last a Redo reached, or the first of the steps a change dropped; AsItStands when
    // nothing of this run is to go there.
    TStateId UndoFileState() const;
    TStateId RedoFileState() const;
    // The picture of State, made from Image, the picture shown. State is one of the two above.
    PictureHolder PictureOf(TStateId State, const PictureHolder &Image) const;

    // Once, when the first older steps were dropped for want of room on the disk.
    QString TakeNotice() { return std::exchange(FNotice, QString()); }

private:
    // The step from state I to state I + 1: Tiles holds state I's content while the step is
    // done (I < FAt), state I + 1's while it waits to be redone.
    struct TStep
    {
        QString Label;
        TStateId After;
        std::shared_ptr<const TStepTiles> Tiles;
        // Where Tiles lies on disk instead, when spilled.
        QString Spilled;
    };
    // The first step a change dropped, kept while the redo file is to hold its picture.
    struct TBranch
    {
        TStateId Base;
        TStep Step;
    };

    TStateId IdAt(int State) const { return State == 0 ? FBottom : FSteps[std::size_t(State - 1)].After; }
    std::optional<int> IndexOf(TStateId State) const;
    std::shared_ptr<const TStepTiles> TilesOf(const TStep &Step, const PictureHolder &Image) const;
    // Goes through Step on Image and the present copy.
    PictureHolder::TRows GoThrough(TStep &Step, PictureHolder &Image);
    void Forget(const TStep &Step);
    void ForgetAll();
    void DropOldest();
    void KeepToBudget();
    qint64 MemoryHeld() const;

    QString FFolder;
    qint64 FMemoryBudget;
    THistoryStart FStart = THistoryStart::None;
    PictureHolder FPresent;
    std::deque<TStep> FSteps;
    int FAt = 0;
    TStateId FBottom = AsItStands;
    TStateId FRedoAtTop = AsItStands;
    std::optional<TBranch> FBranch;
    TStateId FLastId = AsItStands;
    int FLastSpilled = 0;
    bool FDroppedSaid = false;
    QString FNotice;
};
