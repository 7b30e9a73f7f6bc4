#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <new>
#include <sys/statvfs.h>

namespace {

// Less room than this left for the user is a full disk: what failed to go in was more.
constexpr std::uint64_t FullDiskBytes = std::uint64_t(1) << 20;

} // namespace

QuivanError::QuivanError(const QString &Message)
    : std::runtime_error(Message.toStdString())
{
}

QString QuivanError::Message() const
{
    return QString::fromUtf8(what());
}

QuivanError CannotOpenFile(const QString &Path)
{
    return QuivanError(QStringLiteral("Impossible d'ouvrir le fichier %1").arg(Path));
}

QuivanError CannotCreateFile(const QString &Path)
{
    // A write cut short by a full disk is said so: the path alone sends the user looking at
    // its permissions.
    struct statvfs Disk {};
    const QByteArray Folder = QFile::encodeName(QFileInfo(Path).absolutePath());
    if (statvfs(Folder.constData(), &Disk) == 0 && std::uint64_t(Disk.f_bavail) * Disk.f_frsize < FullDiskBytes)
        return QuivanError(QStringLiteral("Impossible de créer le fichier %1 : le disque est plein").arg(Path));
    return QuivanError(QStringLiteral("Impossible de créer le fichier %1").arg(Path));
}

QuivanError CannotReadFile(const QString &Path)
{
    return QuivanError(QStringLiteral("Erreur de lecture du fichier %1").arg(Path));
}

QuivanError InvalidBitmap()
{
    return QuivanError(QStringLiteral("Image bitmap incorrecte"));
}

QuivanError UnknownExtension()
{
    return QuivanError(QStringLiteral("Extension de fichier inconnue"));
}

QString FailureText(const std::exception &Error)
{
    if (dynamic_cast<const std::bad_alloc *>(&Error))
        return OutOfMemory().Message();
    return QString::fromUtf8(Error.what());
}

QuivanError OutOfMemory()
{
    return QuivanError(QStringLiteral("Mémoire insuffisante"));
}

QuivanError InvalidImage(const QString &Format)
{
    return QuivanError(QStringLiteral("Image %1 incorrecte ou incomplète").arg(Format));
}

QuivanError IncompleteImage(const QString &Format, const QString &Name)
{
    if (Name.isEmpty())
        return QuivanError(QStringLiteral("Image %1 incomplète").arg(Format));
    return QuivanError(QStringLiteral("Image %1 incomplète : %2").arg(Format, Name));
}
