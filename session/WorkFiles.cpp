#include "WorkFiles.h"

#include "BmpFile.h"
#include "Errors.h"
#include "WorkFileTwin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What a file holds once it was removed to make room and could not be written again.
constexpr TStateId Gone = -1;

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

struct TFile
{
    const TWorkFiles::TWanted &Wanted;
    QString Path;
    TStateId &Holds;
};

// What the files held is of no use any more: it goes first, so that a small disk has room
// for the new ones. Both bitmaps come before either twin: without its twin a bitmap still
// gives a later run its picture, at 8 bits.
void WriteFiles(TFile (&Files)[2])
{
    std::optional<QuivanError> First;
    std::optional<QuivanError> FirstTwin;
    const auto Try = [&](std::optional<QuivanError> &Failure, const QString &Path, const auto &Write) {
        try {
            Write();
        } catch (const QuivanError &) {
            if (!Failure)
                Failure = CannotWrite(Path);
        }
    };
    for (TFile &File : Files)
        if (File.Wanted.Picture) {
            QFile::remove(TwinPath(File.Path));
            QFile::remove(File.Path);
            File.Holds = Gone;
        }
    for (TFile &File : Files)
        if (File.Wanted.Picture)
            Try(First, File.Path, [&] {
                WriteBmpFile(File.Wanted.Picture->Picture(), File.Path, TDurability::RenamedOnly);
                File.Holds = File.Wanted.State;
            });
    for (TFile &File : Files)
        if (File.Wanted.Picture && File.Wanted.Picture->Deep() && File.Holds == File.Wanted.State)
            Try(FirstTwin, TwinPath(File.Path), [&] { WriteTwin(*File.Wanted.Picture, File.Path); });
    if (First)
        throw *First;
    if (FirstTwin)
        throw TTwinNotWritten(FirstTwin->Message());
}

} // namespace

QuivanError CannotWrite(const QString &Path)
{
    return QuivanError(
        QStringLiteral("%1 (%2)").arg(CannotCreateFile(QFileInfo(Path).absoluteFilePath()).Message(), WhyNotWritten(Path)));
}

TWorkFiles::TWorkFiles(const QString &Folder) : FFolder(Folder) {}

QString TWorkFiles::UndoFile() const
{
    return QDir(FFolder).filePath(QStringLiteral("@.bmp"));
}

QString TWorkFiles::RedoFile() const
{
    return QDir(FFolder).filePath(QStringLiteral("@r.bmp"));
}

void TWorkFiles::Write(const TWanted &Undo, const TWanted &Redo)
{
    FWaiting.reset();
    // A background write that failed is overtaken by this one, which says its own failure.
    try {
        Finish();
    } catch (const QuivanError &) {
    }
    TDone Done{FUndoHolds, FRedoHolds};
    TFile Files[] = {{Undo, UndoFile(), Done.Undo}, {Redo, RedoFile(), Done.Redo}};
    try {
        WriteFiles(Files);
    } catch (...) {
        FUndoHolds = Done.Undo;
        FRedoHolds = Done.Redo;
        throw;
    }
    FUndoHolds = Done.Undo;
    FRedoHolds = Done.Redo;
}

void TWorkFiles::WriteInBackground(const TWanted &Undo, const TWanted &Redo)
{
    if (FWork.IsRunning())
        FWaiting = TRequest{Undo, Redo};
    else
        Start({Undo, Redo});
}

void TWorkFiles::Start(const TRequest &Request)
{
    FDone = std::make_shared<TDone>(TDone{FUndoHolds, FRedoHolds});
    FWork.Start([Request, Done = FDone, UndoPath = UndoFile(), RedoPath = RedoFile()] {
        TFile Files[] = {{Request.Undo, UndoPath, Done->Undo}, {Request.Redo, RedoPath, Done->Redo}};
        WriteFiles(Files);
    });
}

void TWorkFiles::TakeDone()
{
    if (!FDone)
        return;
    FUndoHolds = FDone->Undo;
    FRedoHolds = FDone->Redo;
    FDone.reset();
}

bool TWorkFiles::TakeNews()
{
    if (!FWork.IsOver())
        return false;
    TakeOutcome();
    return true;
}

void TWorkFiles::Finish()
{
    while (FWork.IsRunning())
        TakeOutcome();
}

// A failed write drops the request that waited for it: it would fail alike, and be said twice.
void TWorkFiles::TakeOutcome()
{
    try {
        FWork.Finish();
    } catch (...) {
        TakeDone();
        FWaiting.reset();
        throw;
    }
    TakeDone();
    if (FWaiting)
        Start(*std::exchange(FWaiting, std::nullopt));
}
