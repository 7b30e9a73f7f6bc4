#pragma once

#include "DisplayStretch.h"
#include "Document.h"
#include "History.h"
#include "WorkFiles.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <limits>
#include <optional>
#include <utility>

// What a command put on screen: the picture's size, and its format and depth as loaded.
struct TShown
{
    int Width = 0;
    int Height = 0;
    // The source's format and depth, also after Undo and Redo when the twin brought them back;
    // the working file's own for one loaded as it stands.
    TLoadedFile Source;
    // Empty, or why a working file loaded as it stands went on at 8 bits.
    QString Notice;
};

// The one editing session of the window: the document (frame, picture, full-depth samples),
// the picture as opened, the history of changes, the working files, and whether the picture
// differs from its file.
//
// Each step of the history is the tiles it changed, held in memory (see THistory). The working
// files "@.bmp" and "@r.bmp" are for a later run: brought up to date when the session ends (or
// in the background after a pause), they then hold the picture the next Undo would have
// brought back and the next Redo's, each with its full-depth twin. No command waits for them.
class TSession
{
public:
    static constexpr int MostSteps = THistory::MostSteps;
    static constexpr qint64 DefaultMemoryBudget = qint64(256) << 20;
    // How long the window waits with no command before it brings the working files up to date.
    static constexpr int WorkFilesPauseMs = 20000;

    explicit TSession(const QString &WorkFolder, qint64 MemoryBudget = DefaultMemoryBudget);
    // Writes the working files, saying nothing.
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    TDocument &Document() { return FDocument; }
    const TDocument &Document() const { return FDocument; }
    bool HasFrame() const { return FDocument.HasFrame(); }
    PictureHolder &Picture() { return FDocument.Picture(); }
    // The picture as opened or last reloaded, which "before" shows.
    const Bitmap24 &Before() const { return FDocument.Loaded().Picture(); }
    // The same through the display's stretch, from its samples, for a picture that has them
    // (its bytes alone would show it posterised); empty for any other.
    const Bitmap24 &BeforeStretched() const { return FBeforeStretched; }
    // The picture shown is another than the one last opened, reloaded or saved.
    bool Unsaved() const { return FHistory.Shown() != FSaved; }
    // The display's automatic stretch, measured when a file is opened or reloaded: the
    // treatments after it do not move it.
    const TDisplayStretch &Stretch() const { return FStretch; }
    // The format and depth of the file opened.
    const TLoadedFile &Source() const { return FSource; }

    QString UndoFile() const { return FWorkFiles.UndoFile(); }
    QString RedoFile() const { return FWorkFiles.RedoFile(); }
    // The change the next Undo takes back ("Auto"), empty when there is none in this run.
    QString UndoLabel() const { return FHistory.UndoLabel(); }
    QString RedoLabel() const { return FHistory.RedoLabel(); }
    int UndoSteps() const { return FHistory.UndoSteps(); }
    int RedoSteps() const { return FHistory.RedoSteps(); }
    // Whether Undo and Redo have anything to do: a step, or a working file to load as it
    // stands (before any picture, or from the other one).
    bool CanUndo() const;
    bool CanRedo() const;
    // Reload has a file to read again, or no picture to lose (it then says the name is none).
    bool CanReload() const { return !FOpenedName.isEmpty() || FHistory.StartedFrom() == THistoryStart::None; }

    // The commands. The file ones raise their own errors with the state as it was.
    TShown Open(const QString &Path);
    TShown Reload();
    // None when there is a picture and no step to go to. Before any picture, they load their
    // working file as it stands, left by an earlier run.
    std::optional<TShown> Undo();
    std::optional<TShown> Redo();
    void Save(const QString &Path);
    // The one way a step runs in the window. One that changes the picture is a step of the
    // history named as the menu names it ("Clic", "Rectangle", "Auto", "Étoiles ajoutées"),
    // even when it fails part-way; one refused before any change, or a whole-stars step that
    // chose no star, makes none. Auto with no picture does nothing. A step that writes a file
    // or measures is no command: the last step can still be made again after it.
    TStepDone Run(const TStep &Step, const AutoRowDone &RowDone = {});
    // When the last command was a stars treatment: that treatment again at another strength,
    // from the picture it started from and on the stars it chose, as the same step of the
    // history. None after any other command.
    std::optional<TStarsDone> RetakeStars(int Strength);
    // The stars layer (StarsLayer.h) of the picture shown against the picture as opened or
    // last reloaded, written to Path as Save writes a picture, its steps in its HISTORY. A FITS
    // picture's layer, a difference with negative samples, is written only as FITS.
    void ExportStars(const QString &Path);
    // When the last command added stars: the same layer put back at another share, from the
    // picture the step started from, as the same step of the history. False after any other
    // command.
    bool RetakeAddedStars(int Share);
    // The stars the last command's stars treatment chose among; none after any other command.
    const TStarCatalogue *TreatedStars() const;
    // Whether Star, one of TreatedStars(), is one the last whole-stars step took its light from.
    bool StarTreated(const TStar &Star) const;

    // The working files are behind the picture's history.
    bool WorkFilesBehind() const;
    // Brings them up to date in the background, after a pause; the pictures they are to hold
    // are made first.
    void WriteWorkFilesInBackground();
    // Brings them up to date and waits, as the end of the session does. Raises the first
    // failure of a bitmap, unless TakeNotice gave it already; a twin's only waits there.
    void WriteWorkFiles();
    // Takes the outcome of the background write when it is over (no wait). True when there
    // was one to take; its failure, if any, waits in TakeNotice.
    bool TakeNews();
    // Waits for the background write and takes its outcome.
    void Finish();
    // Told from the worker when a write ends; whoever is told calls TakeNews on its own thread.
    void OnWorkEnded(std::function<void()> Tell) { FWorkFiles.OnWriteEnded(std::move(Tell)); }
    // Once: what went wrong away from the commands (a working file not written, older steps
    // dropped for want of room), empty when nothing did.
    QString TakeNotice();

private:
    // The last command's step when it may be made again at another setting (a stars
    // treatment, stars put back), with its name in the history.
    struct TLastStep
    {
        TPlannedStep Planned;
        QString Label;
    };

    void StartCommand();
    static QString LabelOf(const TPlannedStep &Planned);
    // The last step made again as Retaken from the picture it started from, as the same step.
    TStepDone RetakeLast(const TPlannedStep &Retaken);
    // Runs Treat, a change of the picture, and records it as a step named Label, even when
    // it ends with an error part-way.
    void Change(const QString &Label, const std::function<void()> &Treat);
    // Writes Image as Save does; a failure says why.
    static void WriteSayingWhy(const PictureHolder &Image, const QString &Path, const QStringList &History);
    void MeasureStretch();
    TShown OpenAsNewHistory(const QString &Path);
    void TakeAsOpened(const TShown &Shown);
    TShown LoadAsItStands(bool UndoFile);
    // After Undo or Redo through Rows: the frame takes the values of the picture now shown, as
    // a load of it would give them.
    TShown ShownStep(std::optional<PictureHolder::TRows> Rows);
    void PictureChanged(PictureHolder::TRows Rows);
    // What the working files are to hold, each made only when it is to be rewritten.
    std::pair<TWorkFiles::TWanted, TWorkFiles::TWanted> WantedFiles() const;
    // Keeps a failure for TakeNotice; the one it gave last is not given again.
    void Say(const QString &Failure);

    QString FFolder;
    // Keeps the picture as opened or last reloaded with its samples, which "before" shows and
    // the stars layer is measured against.
    TDocument FDocument;
    Bitmap24 FBeforeStretched;
    THistory FHistory;
    TWorkFiles FWorkFiles;
    // The name last given to Open, which Reload reads again, and the file the history started
    // from: Reload is a step of that history only when the two are the same.
    QString FOpenedName;
    QString FHistoryFile;
    // The format and depth of the source, for what Undo and Redo show.
    TLoadedFile FSource;
    TStateId FSaved = AsItStands;
    TDisplayStretch FStretch;
    std::optional<TLastStep> FLastStep;
    QString FNotice;
    QString FLastSaid;
    // The rows the picture changed in since the frame last took its values from it.
    PictureHolder::TRows FValuesBehind = NoRows;
    static constexpr PictureHolder::TRows NoRows{std::numeric_limits<int>::max(), -1};
};
