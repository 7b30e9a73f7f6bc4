#pragma once

#include "BackgroundWork.h"
#include "Errors.h"
#include "History.h"

#include <QString>
#include <memory>
#include <optional>

// Only a twin could not be written: its bitmap holds the picture all the same, which a later
// run takes at 8 bits, and says so then.
class TTwinNotWritten : public QuivanError
{
public:
    using QuivanError::QuivanError;
};

// A file that could not be written, with the reason its folder tells.
QuivanError CannotWrite(const QString &Path);

// "@.bmp" and "@r.bmp" in the working folder, each with its full-depth twin ("@.fits",
// "@r.fits"): the picture the next Undo brings back and the next Redo's, for a later run. They
// are brought up to date off the commands' path, when the session ends or in the background
// after a pause, and each is rewritten only when it is to hold another state than it does.
class TWorkFiles
{
public:
    // A picture to write, or none when the file is to stay as it is.
    struct TWanted
    {
        TStateId State = AsItStands;
        std::shared_ptr<const PictureHolder> Picture;
    };

    explicit TWorkFiles(const QString &Folder);

    QString UndoFile() const;
    QString RedoFile() const;

    // The state a file was just read as; AsItStands before this run read or wrote it.
    void UndoFileIs(TStateId State) { FUndoHolds = State; }
    void RedoFileIs(TStateId State) { FRedoHolds = State; }
    // Whether writing State there would change the file.
    bool UndoFileWants(TStateId State) const { return State != AsItStands && State != FUndoHolds; }
    bool RedoFileWants(TStateId State) const { return State != AsItStands && State != FRedoHolds; }

    // Writes now, once any write under way is over; the first failure is raised, with the file
    // and why, after every file that could be written was.
    void Write(const TWanted &Undo, const TWanted &Redo);
    // The same in the background; a newer request replaces one that has not started.
    void WriteInBackground(const TWanted &Undo, const TWanted &Redo);
    // Takes the outcome of the background write when it is over (no wait), and starts the
    // request that waited for it. Raises the write's failure. True when there was one to take.
    bool TakeNews();
    // Waits for the background write and takes its outcome.
    void Finish();
    // Told from the worker when a write ends; whoever is told calls TakeNews on its own thread.
    void OnWriteEnded(std::function<void()> Tell) { FWork.Ended = std::move(Tell); }

private:
    // Which files a write has brought up to date so far, for the thread that asked for it.
    struct TDone
    {
        TStateId Undo = AsItStands;
        TStateId Redo = AsItStands;
    };
    struct TRequest
    {
        TWanted Undo;
        TWanted Redo;
    };

    void Start(const TRequest &Request);
    void TakeOutcome();
    void TakeDone();

    QString FFolder;
    TStateId FUndoHolds = AsItStands;
    TStateId FRedoHolds = AsItStands;
    TBackgroundWork FWork;
    std::shared_ptr<TDone> FDone;
    std::optional<TRequest> FWaiting;
};
