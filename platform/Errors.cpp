/*
 * Makes the program's exceptions with their French messages, and turns a caught exception back
 * into text to show. The factories return the error instead of throwing it, so the throw stays
 * with the caller, as in ReadBmp's helpers.
 */
#include "Errors.h"

#include <new>

// The text is kept as UTF-8, which Message() and FailureText() rely on when they decode what();
// accents would be lost with another encoding.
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

QuivanError CannotCreateFile(const QString &Path, bool DiskFull)
{
    // Said so, a full disk does not send the user looking at the folder's permissions.
    if (DiskFull)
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
    // The standard library's own what() for a failed allocation is replaced by the French message;
    // types derived from bad_alloc match too.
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
    // Both places are filled in one pass, so a "%2" inside Format stays as text.
    return QuivanError(QStringLiteral("Image %1 incomplète : %2").arg(Format, Name));
}
