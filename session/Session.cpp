#include "Session.h"

#include "BmpFile.h"
#include "Errors.h"
#include "PictureFile.h"
#include "StepPatch.h"
#include "WorkTwin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

QString StepsFolder(const QString &Folder)
{
    return QDir(Folder).filePath(QStringLiteral("steps"));
}

// Why a file could not be written, as far as the folder tells.
QString WhyNotWritten(const QString &Path)
{
    const QFileInfo File(Path);
    const QFileInfo Folder(File.absolutePath());
    if (File.isDir())
        return QStringLiteral("un dossier porte ce nom");
    if (!Folder.isDir())
        return QStringLiteral("son dossier n'existe pas");
    if (!Folder.isWritable())
        return QStringLiteral("son dossier est protégé en écriture");
    return QStringLiteral("disque plein ou écriture interrompue");
}

QuivanError CannotWrite(const QString &Path)
{
    return QuivanError(
        QStringLiteral("%1 (%2)").arg(CannotCreateFile(QFileInfo(Path).absoluteFilePath()).Message(), WhyNotWritten(Path)));
}

// A working file with its twin; a failure says which file and why.
void WriteWorking(const PictureHolder &Image, const QString &Path)
{
    try {
        WriteWorkFile(Image, Path);
    } catch (const QuivanError &) {
        throw CannotWrite(Path);
    }
}

// A working file and its twin under another name; a twin left at the new name goes.
void MoveWorkFile(const QString &From, const QString &To)
{
    const auto Move = [](const QString &Source, const QString &Target) {
        if (QFileInfo::exists(Source)) {
            if (std::rename(QFile::encodeName(Source).constData(), QFile::encodeName(Target).constData()) != 0)
                throw CannotWrite(Target);
        } else if (QFileInfo::exists(Target) && !QFile::remove(Target)) {
            throw CannotWrite(Target);
        }
    };
    Move(From, To);
    Move(TwinPath(From), TwinPath(To));
}

void RemoveStep(const QString &Stored)
{
    for (const QString &Path : {Stored + QStringLiteral(".step"), Stored + QStringLiteral(".bmp"), TwinPath(Stored + QStringLiteral(".bmp"))})
        QFile::remove(Path);
}

// A working file as a picture, with its full depth when its twin goes with it.
PictureHolder ReadWorkFile(const QString &Path)
{
    OTrame Frame;
    PictureHolder Image;
    Frame.LoadBmp(Path, Image);
    TakeTwin(Image, Path);
    return Image;
}

PictureHolder CopyOf(const PictureHolder &Image)
{
    PictureHolder Copy;
    Copy.Assign(Bitmap24(Image.Picture()), Image.CopyOfDeep());
    return Copy;
}

// The picture of a step kept in the steps folder, from its neighbour towards the present.
PictureHolder StepPicture(const QString &Stored, const PictureHolder &Neighbour)
{
    if (!QFileInfo::exists(Stored + QStringLiteral(".step")))
        return ReadWorkFile(Stored + QStringLiteral(".bmp"));
    PictureHolder Picture = CopyOf(Neighbour);
    ApplyStepPatch(Stored + QStringLiteral(".step"), Picture);
    return Picture;
}

// A step kept whole becomes the tiles in which it differs from its neighbour; one that
// cannot (another size, an unreadable file) stays whole, which costs only room.
void KeepAsTiles(const QString &Stored, const PictureHolder &Neighbour)
{
    try {
        if (WriteStepPatch(ReadWorkFile(Stored + QStringLiteral(".bmp")), Neighbour, Stored + QStringLiteral(".step"))) {
            QFile::remove(Stored + QStringLiteral(".bmp"));
            QFile::remove(TwinPath(Stored + QStringLiteral(".bmp")));
        }
    } catch (const std::exception &) {
    }
}

qint64 FileSize(const QString &Path)
{
    return QFileInfo(Path).size();
}

} // namespace

TSession::TSession(const QString &WorkFolder, qint64 DiskBudget)
    : FFolder(QFileInfo(WorkFolder).absoluteFilePath())
    , FDiskBudget(DiskBudget)
{
    // Steps of an earlier run belong to a history that is gone.
    QDir(StepsFolder(FFolder)).removeRecursively();
}

TSession::~TSession()
{
    try {
        FWork.Finish();
    } catch (const std::exception &) {
    }
    QDir(StepsFolder(FFolder)).removeRecursively();
}

QString TSession::UndoFile() const
{
    return QDir(FFolder).filePath(QStringLiteral("@.bmp"));
}

QString TSession::RedoFile() const
{
    return QDir(FFolder).filePath(QStringLiteral("@r.bmp"));
}

QString TSession::UndoLabel() const
{
    return FUndo.empty() ? QString() : FUndo.back().Label;
}

QString TSession::RedoLabel() const
{
    return FRedo.empty() ? QString() : FRedo.back().Label;
}

void TSession::StartCommand()
{
    FStarsTaken.reset();
    Finish();
}

void TSession::Finish()
{
    FRolledBack = false;
    std::function<void()> OnFailure = std::move(FOnFailure);
    FOnFailure = nullptr;
    try {
        FWork.Finish();
    } catch (...) {
        if (OnFailure)
            OnFailure();
        throw;
    }
    DropOldSteps();
}

bool TSession::TakeNews()
{
    if (!FWork.IsOver())
        return false;
    Finish();
    return true;
}

TShown TSession::ShownAfterLoad(const QString &Path)
{
    const TLoadedFile File = FDocument.Load(Path);
    if (!File)
        return {false};
    const PictureHolder &Loaded = Picture();
    TShown Shown{true, Loaded.Width(), Loaded.Height(), File};
    // A load that fails has thrown before here and leaves the request of its Open pending.
    if (FSaveWorkFiles) {
        ForgetSteps(FUndo);
        ForgetSteps(FRedo);
        WriteWorking(Loaded, UndoFile());
        WriteWorking(Loaded, RedoFile());
    }
    FSaveWorkFiles = false;
    return Shown;
}

TShown TSession::Open(const QString &Path)
{
    StartCommand();
    FOpenedName = Path;
    FSaveWorkFiles = true;
    const TShown Shown = ShownAfterLoad(Path);
    if (Shown.Known)
        TakeAsOpened(Shown);
    return Shown;
}

// A byte of the picture shown stands for the frame's largest value in a FITS source, for the
// top of the 16-bit range in the others.
void TSession::MeasureStretch()
{
    const TDeepLayer *Deep = Picture().Deep();
    const Extended ByteTop = !Deep ? Extended(255) : Deep->FromFits && HasFrame() ? FDocument.Frame()->MaxValue : Extended(65535);
    FStretch = StretchOf(CountValues(Picture()), ByteTop);
}

// The picture just read from its own file is the one "before" shows and the file's as saved.
void TSession::TakeAsOpened(const TShown &Shown)
{
    FSource = Shown.Source;
    FBefore = Picture().Picture();
    FUnsaved = false;
    MeasureStretch();
    FBeforeStretched = Picture().Deep() ? StretchedPicture(FStretch, Picture()) : Bitmap24();
}

// A step of its own: Undo brings back what was on screen before.
TShown TSession::Reload()
{
    StartCommand();
    if (HasFrame() && !FOpenedName.isEmpty() && !FSaveWorkFiles)
        PushChange(QStringLiteral("Reload"));
    const TShown Shown = ShownAfterLoad(FOpenedName);
    if (Shown.Known)
        TakeAsOpened(Shown);
    return Shown;
}

// A working file loads as any bitmap; when its twin goes with it, the picture and the frame
// are at the source's depth again, so that a treatment decides as it did before.
TShown TSession::LoadWorkFile(const QString &Path)
{
    TShown Shown = ShownAfterLoad(Path);
    if (!Shown.Known)
        return Shown;
    FDocument.LoseHistory();
    switch (TakeTwin(Picture(), Path)) {
    case TTwinOutcome::Taken:
        FDocument.TakeValuesFromLayer();
        Shown.Source = FSource;
        break;
    case TTwinOutcome::Refused:
        Shown.Notice = EightBitNotice();
        break;
    case TTwinOutcome::NoTwin:
        break;
    }
    FUnsaved = true;
    return Shown;
}

std::optional<TShown> TSession::Undo()
{
    StartCommand();
    // Without a picture, or with an Open's request for new working files still pending, the
    // history has nothing to go by: the working file is loaded as it stands.
    if (!HasFrame() || FSaveWorkFiles) {
        // Before any picture there is nothing to keep: an empty redo file would only fail later.
        if (Picture().HasPicture())
            WriteWorking(Picture(), RedoFile());
        return LoadAsItStands(UndoFile(), FRedo);
    }
    if (FUndo.empty())
        return std::nullopt;
    return Step(UndoFile(), RedoFile(), FUndo, FRedo);
}

// The other working file, as an earlier run may have left it, is then the one step to go to.
TShown TSession::LoadAsItStands(const QString &File, std::deque<TStep> &Other)
{
    const TShown Shown = LoadWorkFile(File);
    Other.assign(1, TStep{});
    MeasureStretch();
    return Shown;
}

std::optional<TShown> TSession::Redo()
{
    StartCommand();
    if (!HasFrame() || FSaveWorkFiles)
        return LoadAsItStands(RedoFile(), FUndo);
    if (FRedo.empty())
        return std::nullopt;
    return Step(RedoFile(), UndoFile(), FRedo, FUndo);
}

// The picture shown goes to OtherFile, its step on top of To, the one there before it moving
// to the steps folder; File is loaded; the next step of From, if any, then takes File's
// place, made in the background from the picture now shown.
TShown TSession::Step(const QString &File, const QString &OtherFile, std::deque<TStep> &From, std::deque<TStep> &To)
{
    const bool Below = !To.empty();
    // The undo file at the bottom of the history already holds the picture shown.
    const bool Write = Below || &To == &FRedo;
    // The file written goes to a new name: replacing a file of tens of megabytes in place
    // costs the system more than writing it. The one it replaces waits in the steps folder,
    // as a step of its own or to be removed.
    const QString Pushed = Write ? NewStepPath() : QString();
    const QString PushedFile = Pushed + QStringLiteral(".bmp");
    if (Write)
        MoveWorkFile(OtherFile, PushedFile);
    TShown Shown;
    try {
        if (Write)
            WriteWorking(Picture(), OtherFile);
        Shown = LoadWorkFile(File);
    } catch (...) {
        if (Write)
            MoveWorkFile(PushedFile, OtherFile);
        throw;
    }
    if (Below)
        To.back().Stored = Pushed;
    To.push_back({From.back().Label, {}});
    From.pop_back();

    std::optional<TStep> Next;
    if (!From.empty())
        Next = std::exchange(From.back(), {From.back().Label, {}});
    if (!Write && !Next)
        return Shown;
    FWork.Start([=] {
        if (Below)
            KeepAsTiles(Pushed, ReadWorkFile(OtherFile));
        else if (Write)
            RemoveStep(Pushed);
        if (Next) {
            WriteWorking(StepPicture(Next->Stored, ReadWorkFile(File)), File);
            RemoveStep(Next->Stored);
        }
    });
    // The next step could not take its place: File still holds the picture shown, and the
    // steps beyond it cannot be reached.
    FOnFailure = [this, &From] { ForgetSteps(From); };
    return Shown;
}

std::shared_ptr<const PictureHolder> TSession::PushChange(const QString &Label)
{
    const bool Below = !FUndo.empty();
    const QString Pushed = Below ? NewStepPath() : QString();
    if (Below) {
        MoveWorkFile(UndoFile(), Pushed + QStringLiteral(".bmp"));
        FUndo.back().Stored = Pushed;
    }
    FUndo.push_back({Label, {}});
    // A new change drops the steps ahead.
    ForgetSteps(FRedo);
    FUnsaved = true;
    std::shared_ptr<const PictureHolder> Before = FWork.Snapshot(Picture());
    const QString File = UndoFile();
    FWork.Start([=] {
        WriteWorking(*Before, File);
        if (Below)
            KeepAsTiles(Pushed, *Before);
    });
    // The change cannot be undone: it is taken back, and the undo file is what it was.
    FOnFailure = [this, Before, Below, Pushed] {
        Picture().Assign(Bitmap24(Before->Picture()), Before->CopyOfDeep());
        FUndo.pop_back();
        FDocument.ForgetLastStep();
        if (Below) {
            MoveWorkFile(Pushed + QStringLiteral(".bmp"), UndoFile());
            FUndo.back().Stored.clear();
        }
        FStarsTaken.reset();
        FRolledBack = true;
    };
    return Before;
}

// A failure says why, as a working file's does.
void TSession::Save(const QString &Path)
{
    StartCommand();
    try {
        WritePictureFile(Picture(), Path, FDocument.History());
    } catch (const QuivanError &) {
        throw CannotWrite(Path);
    }
    FUnsaved = false;
}

TTreated TSession::Release(QPoint Press, QPoint Release, const TSettings &Settings)
{
    StartCommand();
    const TRect Box = FDocument.ReleaseBox(Press, Release, Settings.Radius);
    PushChange(ReleaseLabel(Press, Release));
    return FDocument.Treat(Box, Settings);
}

QString TSession::ReleaseLabel(QPoint Press, QPoint Release) const
{
    return FDocument.IsRectangle(Press, Release) ? QStringLiteral("Rectangle") : QStringLiteral("Clic");
}

TAutoDone TSession::Auto(const TSettings &Settings, const AutoRowDone &RowDone)
{
    StartCommand();
    if (!HasFrame())
        return {};
    PushChange(QStringLiteral("Auto"));
    return FDocument.Auto(Settings, RowDone);
}

// The oldest steps go first; the one in the undo file stays, as the working files do.
void TSession::DropOldSteps()
{
    const auto DropOldest = [this](std::deque<TStep> &Steps) {
        RemoveStep(Steps.front().Stored);
        Steps.pop_front();
    };
    while (int(FUndo.size()) > MostSteps)
        DropOldest(FUndo);
    while (FUndo.size() > 1 && DiskUse() > FDiskBudget)
        DropOldest(FUndo);
    while (FRedo.size() > 1 && DiskUse() > FDiskBudget)
        DropOldest(FRedo);
}

void TSession::ForgetSteps(std::deque<TStep> &Steps)
{
    for (const TStep &Step : Steps)
        if (!Step.Stored.isEmpty())
            RemoveStep(Step.Stored);
    Steps.clear();
}

QString TSession::NewStepPath()
{
    const QString Folder = StepsFolder(FFolder);
    if (!QDir().mkpath(Folder))
        throw CannotWrite(Folder);
    return QDir(Folder).filePath(QString::number(++FNextStep));
}

qint64 TSession::DiskUse() const
{
    qint64 Bytes = 0;
    for (const QString &File : {UndoFile(), RedoFile()})
        Bytes += FileSize(File) + FileSize(TwinPath(File));
    for (const QFileInfo &Step : QDir(StepsFolder(FFolder)).entryInfoList(QDir::Files))
        Bytes += Step.size();
    return Bytes;
}
