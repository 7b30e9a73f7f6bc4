#pragma once

#include <QString>
#include <stdexcept>

// Every failure of the core is one of these; what() is already the text the user reads.
class QuivanError : public std::runtime_error
{
public:
    explicit QuivanError(const QString &Message);
    QString Message() const;
};

QuivanError CannotOpenFile(const QString &Path);
// DiskFull: the write found no room left.
QuivanError CannotCreateFile(const QString &Path, bool DiskFull = false);
QuivanError CannotReadFile(const QString &Path);
QuivanError InvalidBitmap();
// A TIFF, PNG or JPEG file that cannot be decoded, cut short or damaged.
QuivanError InvalidImage(const QString &Format);
// A TIFF, PNG or JPEG file whose data ends before its picture does.
QuivanError IncompleteImage(const QString &Format, const QString &Name);
QuivanError OutOfMemory();
// A file whose extension names neither a bitmap nor a FITS file.
QuivanError UnknownExtension();

// What the user reads of any failure, in the window's error box or on the command line: the
// core's own French text, or the text for memory running out.
QString FailureText(const std::exception &Error);
