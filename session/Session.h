#pragma once

#include "BackgroundWork.h"
#include "DisplayStretch.h"
#include "Document.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// What a command put on screen: the picture's size, and its format and depth as loaded.
struct TShown
{
    bool Known = true;
    int Width = 0;
    int Height = 0;
    // The source's format and depth, also after Undo and Redo when the twin brought them back.
    TLoadedFile Source;
    // Empty, or why the picture went on at 8 bits after Undo or Redo.
    QString Notice;
};

// The one editing session of the window: the document (frame, picture, full-depth samples),
// the picture as opened, the history of changes with its working files, and whether the
// picture differs from its file.
//
// The working files keep their contract at every moment: "@.bmp" holds the picture the next
// Undo brings back, "@r.bmp" the one the next Redo brings back (each with its full-depth twin).
// Older steps live in the folder's "steps" subfolder, each as the tiles in which it differs
// from its neighbour towards the present.
class TSession
{
public:
    static constexpr int MostSteps = 30;
    static constexpr qint64 DefaultDiskBudget = qint64(2) << 30;

    explicit TSession(const QString &WorkFolder, qint64 DiskBudget = DefaultDiskBudget);
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    TDocument &Document() { return FDocument; }
    const TDocument &Document() const { return FDocument; }
    bool HasFrame() const { return FDocument.HasFrame(); }
    PictureHolder &Picture() { return FDocument.Picture(); }
    // The picture as opened or last reloaded, which "before" shows.
    const Bitmap24 &Before() const { return FBefore; }
    // The same through the display's stretch, from its samples, for a picture that has them
    // (its bytes alone would show it posterised); empty for any other.
    const Bitmap24 &BeforeStretched() const { return FBeforeStretched; }
    bool Unsaved() const { return FUnsaved; }
    // The display's automatic stretch, measured when a file is opened or reloaded: the
    // treatments after it do not move it.
    const TDisplayStretch &Stretch() const { return FStretch; }
    // The format and depth of the file opened.
    const TLoadedFile &Source() const { return FSource; }

    QString UndoFile() const;
    QString RedoFile() const;
    // The change the next Undo takes back ("Auto"), empty when there is none in this run.
    QString UndoLabel() const;
    QString RedoLabel() const;
    int UndoSteps() const { return int(FUndo.size()); }
    int RedoSteps() const { return int(FRedo.size()); }

    // The commands. Each first takes the outcome of the background work before it: a failed
    // write of an undo file puts the picture back as it was before that change and raises the
    // error. The file ones raise their own errors with the state as it was.
    TShown Open(const QString &Path);
    TShown Reload();
    // None when there is a picture and no step to go to. Without a picture they load their
    // working file as it stands, left by an earlier run.
    std::optional<TShown> Undo();
    std::optional<TShown> Redo();
    void Save(const QString &Path);
    TTreated Release(QPoint Press, QPoint Release, const TSettings &Settings);
    TAutoDone Auto(const TSettings &Settings, const AutoRowDone &RowDone = {});
    // Whole stars, each command a step of its own named as the others are: the stars a press
    // released at Release chooses, or every star found (Auto). Nothing chosen makes no step.
    TStarsDone ReleaseStars(QPoint Press, QPoint Release, const TSettings &Settings);
    TStarsDone AutoStars(const TSettings &Settings);
    // When the last command was a stars treatment: that treatment again at another strength,
    // from the picture it started from and on the stars it chose, as the same step of the
    // history. None after any other command.
    std::optional<TStarsDone> RetakeStars(int Strength);
    // The stars the last command's stars treatment chose among; none after any other command.
    const TStarCatalogue *TreatedStars() const { return FStarsTaken ? &FStarsTaken->Choice.Catalogue : nullptr; }

    // Takes the outcome of the background work when it is over (no wait), as a command would.
    // True when there was an outcome to take.
    bool TakeNews();
    // Waits for the background work and takes its outcome.
    void Finish();
    // Told from the worker when a job ends; whoever is told calls TakeNews on its own thread.
    void OnWorkEnded(std::function<void()> Tell) { FWork.Ended = std::move(Tell); }
    // Set when the last outcome taken rolled a change back.
    bool RolledBack() const { return FRolledBack; }

private:
    struct TStep
    {
        QString Label;
        // Where the step lives when it is not the working file itself: "steps/<n>" with
        // ".step" (tiles) or ".bmp" and its twin (whole).
        QString Stored;
    };

    // What the last command's stars treatment is made again from: the picture before it, the
    // stars chosen, and the area changed by it at every strength tried so far.
    struct TStarsTaken
    {
        std::shared_ptr<const PictureHolder> Before;
        TStarsChoice Choice;
        TRect Changed;
    };

    // Takes the outcome of the work before it, and ends what the command before allowed.
    void StartCommand();
    // The step a release makes: "Rectangle" for a drag, "Clic" for a click.
    QString ReleaseLabel(QPoint Press, QPoint Release) const;
    TStarsDone TakeStars(const QString &Label, TStarsChoice Choice, int Strength);
    TShown ShownAfterLoad(const QString &Path);
    void MeasureStretch();
    TShown LoadWorkFile(const QString &Path);
    void TakeAsOpened(const TShown &Shown);
    TShown LoadAsItStands(const QString &File, std::deque<TStep> &Other);
    // The step to a working file (Undo: "@.bmp"), the picture now shown going to the other
    // (OtherFile), the steps moving from From to To.
    TShown Step(const QString &File, const QString &OtherFile, std::deque<TStep> &From, std::deque<TStep> &To);
    // Gives back the picture as it was before the change, as the undo file will hold it.
    std::shared_ptr<const PictureHolder> PushChange(const QString &Label);
    void DropOldSteps();
    void ForgetSteps(std::deque<TStep> &Steps);
    QString NewStepPath();
    qint64 DiskUse() const;

    QString FFolder;
    qint64 FDiskBudget;
    TDocument FDocument;
    Bitmap24 FBefore;
    Bitmap24 FBeforeStretched;
    TBackgroundWork FWork;
    // What to do when the job under way fails, run on the session's own thread.
    std::function<void()> FOnFailure;
    std::deque<TStep> FUndo; // back() is the next to undo
    std::deque<TStep> FRedo; // back() is the next to redo
    int FNextStep = 0;
    QString FOpenedName;
    // The format and depth of the source, for what Undo and Redo show.
    TLoadedFile FSource;
    // Set by Open for the load it runs; only a load that succeeds clears it. An Open whose
    // load fails leaves it set, so the next load that succeeds, whichever command runs it,
    // writes both working files: they then start again from the picture actually on screen.
    bool FSaveWorkFiles = false;
    TDisplayStretch FStretch;
    bool FUnsaved = false;
    bool FRolledBack = false;
    std::optional<TStarsTaken> FStarsTaken;
};
