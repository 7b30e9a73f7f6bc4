#include "Session.h"

#include "Errors.h"
#include "PictureFile.h"
#include "WorkFileTwin.h"

#include <QDir>
#include <QFileInfo>

TSession::TSession(const QString &WorkFolder, qint64 MemoryBudget)
    : FFolder(QFileInfo(WorkFolder).absoluteFilePath())
    , FHistory(QDir(FFolder).filePath(QStringLiteral("steps")), MemoryBudget)
    , FWorkFiles(FFolder)
{
}

TSession::~TSession()
{
    try {
        WriteWorkFiles();
    } catch (const std::exception &) {
    }
}

bool TSession::CanUndo() const
{
    if (FHistory.StandsOnWorkFiles())
        return FHistory.StartedFrom() != THistoryStart::UndoFile || !HasFrame();
    return !HasFrame() || UndoSteps() > 0;
}

bool TSession::CanRedo() const
{
    if (FHistory.StandsOnWorkFiles())
        return FHistory.StartedFrom() != THistoryStart::RedoFile || !HasFrame();
    return !HasFrame() || RedoSteps() > 0;
}

void TSession::StartCommand()
{
    FLastStep.reset();
    TakeNews();
}

bool TSession::TakeNews()
{
    try {
        return FWorkFiles.TakeNews();
    } catch (const QuivanError &Error) {
        Say(Error.Message());
        return true;
    }
}

void TSession::Finish()
{
    try {
        FWorkFiles.Finish();
    } catch (const QuivanError &Error) {
        Say(Error.Message());
    }
}

void TSession::Say(const QString &Failure)
{
    if (Failure != FLastSaid)
        FNotice = Failure;
}

QString TSession::TakeNotice()
{
    if (FNotice.isEmpty())
        return FHistory.TakeNotice();
    FLastSaid = FNotice;
    return std::exchange(FNotice, QString());
}

TShown TSession::Open(const QString &Path)
{
    StartCommand();
    FOpenedName = Path;
    return OpenAsNewHistory(Path);
}

// A load that fails leaves the picture, its frame and its history as they were.
TShown TSession::OpenAsNewHistory(const QString &Path)
{
    const TLoadedFile File = FDocument.Load(Path);
    const TShown Shown{Picture().Width(), Picture().Height(), File};
    FHistory.Start(Picture(), THistoryStart::File);
    FHistoryFile = Path;
    FValuesBehind = NoRows;
    TakeAsOpened(Shown);
    return Shown;
}

void TSession::MeasureStretch()
{
    FStretch = StretchOf(CountValues(Picture()), FDocument.ByteTop());
}

// The picture just read from its own file is the one "before" shows and the file's as saved.
void TSession::TakeAsOpened(const TShown &Shown)
{
    FSource = Shown.Source;
    FDocument.KeepAsLoaded();
    FSaved = FHistory.Shown();
    MeasureStretch();
    FBeforeStretched = Picture().Deep() ? StretchedPicture(FStretch, Picture()) : Bitmap24();
}

// A step of its own: Undo brings back what was on screen before. After an Open that failed,
// the file named is another than the picture's: it starts a history of its own.
TShown TSession::Reload()
{
    StartCommand();
    if (!HasFrame() || FOpenedName != FHistoryFile)
        return OpenAsNewHistory(FOpenedName);
    const TLoadedFile File = FDocument.Load(FOpenedName);
    const TShown Shown{Picture().Width(), Picture().Height(), File};
    FHistory.Record(QStringLiteral("Reload"), Picture());
    FValuesBehind = NoRows;
    TakeAsOpened(Shown);
    return Shown;
}

std::optional<TShown> TSession::Undo()
{
    StartCommand();
    if (FHistory.StandsOnWorkFiles())
        return CanUndo() ? std::optional(LoadAsItStands(true)) : std::nullopt;
    // Without a frame (memory ran short in a load) the picture comes back all the same.
    const std::optional<PictureHolder::TRows> Rows = FHistory.Undo(Picture());
    if (!Rows && HasFrame())
        return std::nullopt;
    return ShownStep(Rows);
}

std::optional<TShown> TSession::Redo()
{
    StartCommand();
    if (FHistory.StandsOnWorkFiles())
        return CanRedo() ? std::optional(LoadAsItStands(false)) : std::nullopt;
    const std::optional<PictureHolder::TRows> Rows = FHistory.Redo(Picture());
    if (!Rows && HasFrame())
        return std::nullopt;
    return ShownStep(Rows);
}

// A working file loads as any bitmap; when its twin goes with it, the picture and the frame
// are at the source's depth again. The status then names the working file's own format.
TShown TSession::LoadAsItStands(bool UndoFile)
{
    const QString Path = UndoFile ? this->UndoFile() : RedoFile();
    const TLoadedFile File = FDocument.Load(Path);
    TShown Shown{Picture().Width(), Picture().Height(), File};
    switch (TakeTwin(Picture(), Path)) {
    case TTwinOutcome::Taken:
        FDocument.TakeValuesFromPicture();
        break;
    case TTwinOutcome::Refused:
        Shown.Notice = EightBitNotice();
        break;
    case TTwinOutcome::NoTwin:
        break;
    }
    FSource = Shown.Source;
    // What led to the working file is not known here.
    FDocument.LoseHistory();
    FHistory.Start(Picture(), UndoFile ? THistoryStart::UndoFile : THistoryStart::RedoFile);
    FHistoryFile.clear();
    FValuesBehind = NoRows;
    if (UndoFile)
        FWorkFiles.UndoFileIs(FHistory.Shown());
    else
        FWorkFiles.RedoFileIs(FHistory.Shown());
    MeasureStretch();
    return Shown;
}

// The frame decides from the picture now shown, as it did when a working file was loaded.
TShown TSession::ShownStep(std::optional<PictureHolder::TRows> Rows)
{
    if (Rows)
        PictureChanged(*Rows);
    FDocument.TakeValuesFromPicture(FValuesBehind);
    FValuesBehind = NoRows;
    // A file's HISTORY then no longer tells every step that led to the picture.
    FDocument.LoseHistory();
    return {Picture().Width(), Picture().Height(), FSource};
}

void TSession::PictureChanged(PictureHolder::TRows Rows)
{
    FValuesBehind = {std::min(FValuesBehind.Top, Rows.Top), std::max(FValuesBehind.Bottom, Rows.Bottom)};
}

void TSession::Save(const QString &Path)
{
    StartCommand();
    WriteSayingWhy(Picture(), Path, FDocument.History());
    FSaved = FHistory.Shown();
}

// As a working file's failure does.
void TSession::WriteSayingWhy(const PictureHolder &Image, const QString &Path, const QStringList &History)
{
    try {
        WritePictureFile(Image, Path, History);
    } catch (const QuivanError &) {
        throw CannotWrite(Path);
    }
}

// A treatment that ends with an error part-way has changed what it changed: that is a step too.
void TSession::Change(const QString &Label, const std::function<void()> &Treat)
{
    try {
        Treat();
    } catch (...) {
        PictureChanged(FHistory.Record(Label, Picture()));
        throw;
    }
    PictureChanged(FHistory.Record(Label, Picture()));
}

// The step goes back to the picture before it, which costs what it changed, so that a slider
// moved over a large frame answers at once.
TStepDone TSession::RetakeLast(const TPlannedStep &Retaken)
{
    PictureChanged(FHistory.TakeBackLast(Picture()));
    FDocument.SamplesChanged();
    FDocument.ForgetLastStep();
    TStepDone Done;
    Change(FLastStep->Label, [&] { Done = FDocument.Carry(Retaken); });
    FLastStep->Planned = Retaken;
    return Done;
}

TStepDone TSession::Run(const TStep &Step, const AutoRowDone &RowDone)
{
    if (!ChangesPicture(Step))
        return FDocument.Run(Step);
    StartCommand();
    if (Step.Kind == TStep::Auto && !HasFrame())
        return {};
    const TPlannedStep Planned = FDocument.Plan(Step);
    if (Planned.ChoosesNothing())
        return {};
    const QString Label = LabelOf(Planned);
    TStepDone Done;
    Change(Label, [&] { Done = FDocument.Carry(Planned, RowDone); });
    if (Planned.OnStars() || Step.Kind == TStep::AddStars)
        FLastStep = TLastStep{Planned, Label};
    return Done;
}

QString TSession::LabelOf(const TPlannedStep &Planned)
{
    switch (Planned.Step.Kind) {
    case TStep::Release:
        return Planned.Rectangle ? QStringLiteral("Rectangle") : QStringLiteral("Clic");
    case TStep::AddStars:
        return QStringLiteral("Étoiles ajoutées");
    default:
        return QStringLiteral("Auto");
    }
}

bool TSession::WorkFilesBehind() const
{
    return FWorkFiles.UndoFileWants(FHistory.UndoFileState()) || FWorkFiles.RedoFileWants(FHistory.RedoFileState());
}

// Only the files to rewrite are made; one state for both is made once.
std::pair<TWorkFiles::TWanted, TWorkFiles::TWanted> TSession::WantedFiles() const
{
    const TStateId Undo = FHistory.UndoFileState();
    const TStateId Redo = FHistory.RedoFileState();
    const auto Made = [&](TStateId State) { return std::make_shared<const PictureHolder>(FHistory.PictureOf(State, FDocument.Picture())); };
    TWorkFiles::TWanted UndoFile{Undo, FWorkFiles.UndoFileWants(Undo) ? Made(Undo) : nullptr};
    TWorkFiles::TWanted RedoFile{Redo, nullptr};
    if (FWorkFiles.RedoFileWants(Redo))
        RedoFile.Picture = Redo == Undo && UndoFile.Picture ? UndoFile.Picture : Made(Redo);
    return {UndoFile, RedoFile};
}

void TSession::WriteWorkFilesInBackground()
{
    const auto [Undo, Redo] = WantedFiles();
    FWorkFiles.WriteInBackground(Undo, Redo);
}

void TSession::WriteWorkFiles()
{
    Finish();
    if (!WorkFilesBehind())
        return;
    const auto [Undo, Redo] = WantedFiles();
    try {
        FWorkFiles.Write(Undo, Redo);
    } catch (const TTwinNotWritten &Error) {
        Say(Error.Message());
    } catch (const QuivanError &Error) {
        if (Error.Message() == FLastSaid)
            return;
        FLastSaid = Error.Message();
        throw;
    }
}
