/*
 * Claims a private folder for one run: it tries the wanted path, then the same path with "-2",
 * "-3" and so on, until the lock inside one is free. The lock is kept as a member, so the claim
 * lasts as long as the object.
 */
#include "WorkFolder.h"

#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int MostRuns = 100;

void MakePrivateFolder(const QString &Path)
{
    if (!QDir().mkpath(Path))
        throw CannotCreateFile(QFileInfo(Path).absoluteFilePath());
    // mkpath also succeeds on a folder that exists, so its permissions are set again at every
    // start.
    QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TWorkFolder::TWorkFolder() : TWorkFolder(DefaultPath()) {}

TWorkFolder::TWorkFolder(const QString &Wanted)
{
    for (int Run = 1; Run <= MostRuns; ++Run) {
        const QString Path = Run == 1 ? Wanted : QStringLiteral("%1-%2").arg(Wanted).arg(Run);
        MakePrivateFolder(Path);
        auto Lock = std::make_unique<QLockFile>(QDir(Path).filePath(QStringLiteral(".lock")));
        // A lock left by a run that ended without letting go is taken over.
        if (Lock->tryLock(0)) {
            FPath = QFileInfo(Path).absoluteFilePath();
            FRun = Run;
            FLock = std::move(Lock);
            return;
        }
    }
    throw QuivanError(QStringLiteral("Aucun dossier de travail libre près de %1").arg(Wanted));
}

QString TWorkFolder::DefaultPath()
{
    const QString Asked = qEnvironmentVariable("QUIVAN_WORKDIR");
    if (!Asked.isEmpty())
        return Asked;
    QString State = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME counts as unset, while QUIVAN_WORKDIR is taken as given.
    if (State.isEmpty() || QDir::isRelativePath(State))
        State = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(State).filePath(QStringLiteral("quivan"));
}
