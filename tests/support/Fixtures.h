#pragma once

#include "Bitmap24.h"
#include "FormatCodecs.h"
#include "Formats.h"
#include "clsTrame.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>
#include <initializer_list>
#include <sys/resource.h>
#include <string>
#include <vector>

// Public sample files, found beside the project (their tests exist only where it is).
QString TestDataPath(const QString &Relative);

// A folder of its own for each test, removed afterwards.
class ScratchDir
{
public:
    ScratchDir();
    QString File(const QString &Name) const;
    void Write(const QString &Name, const QByteArray &Bytes) const;

private:
    QTemporaryDir FDir;
};

QByteArray ReadFile(const QString &Path);

// Values as a FITS file stores them: big-endian, one after the other.
template <typename T>
QByteArray BigEndian(const std::vector<T> &Values)
{
    QByteArray Bytes;
    for (const T Value : Values) {
        char Place[sizeof(T)];
        qToBigEndian<T>(Value, Place);
        Bytes.append(Place, sizeof(T));
    }
    return Bytes;
}

// The message Call was refused with; when Call is accepted, a failure of the test and a text
// that matches no message.
QString RefusalOf(const std::function<void()> &Call);

// While it lives, no file can grow past a few bytes: writes fail part-way, as on a full disk,
// for the superuser too.
class WritesCutShort
{
public:
    WritesCutShort();
    ~WritesCutShort();
    WritesCutShort(const WritesCutShort &) = delete;
    WritesCutShort &operator=(const WritesCutShort &) = delete;

private:
    rlimit FPrevious{};
    void (*FPreviousHandler)(int) = nullptr;
};

// FITS files written card by card: each test shows the header it is about.
class FitsBuilder
{
public:
    // SIMPLE, BITPIX 16, NAXIS 2 and its axes, BZERO 32768: unsigned counts as cameras store
    // them, for tests about something else than the header.
    static FitsBuilder Unsigned16(int Width, int Height);
    FitsBuilder &Card(const std::string &Keyword, const std::string &Value);
    FitsBuilder &RawCard(const std::string &Text);
    FitsBuilder &End();
    // Pads the header to its 2880-byte block; the pixels follow.
    FitsBuilder &Int16(std::initializer_list<int> Values);
    FitsBuilder &Bytes(const QByteArray &Raw);
    FitsBuilder &PadToBlock();
    QByteArray Build() const { return FBytes; }

private:
    QByteArray FBytes;
};

// A picture of one colour per pixel given as 0xRRGGBB, row by row from the top.
Bitmap24 MakePicture(int Width, int Height, const std::vector<unsigned> &Colours);
Bitmap24 SolidPicture(int Width, int Height, unsigned Colour);
unsigned ColourAt(const Bitmap24 &Picture, int X, int Y);

// A frame and its picture straight from values, for treatments that need no file.
struct LoadedFrame
{
    OTrame Frame;
    PictureHolder Image;
};
void LoadPicture(LoadedFrame &Loaded, const Bitmap24 &Picture);
// Values of any kind for a frame of Width x Height, Value(X, Y) at each pixel.
TFrameData FrameValues(int Width, int Height, const std::function<Extended(int, int)> &Value);

// The refusal Call ended with, empty when it went through.
QString ErrorOf(const std::function<void()> &Call);

// A FITS file at Path converted to FITS with no step, streamed, and the same file loaded and
// saved: the same bytes, or the same refusal with nothing written. False when the file was not
// streamed (one that has to be read whole).
bool ExpectStreamedCopyIsTheSavedLoad(const QString &Path, const ScratchDir &Dir);

// The layer as it would go back out: samples bit for bit, cards, planes not read, other HDUs.
void ExpectSameLayer(const TDeepLayer &A, const TDeepLayer &B);

// Loads the FITS file at Path from the file and from its bytes read whole, and expects the
// same of both: the same refusal, or the same picture and full-depth layer, cards and other
// HDUs included.
void ExpectFileLoadsAsItsBytes(const QString &Path);

// Where two pictures first differ, for a failure message that says where to look.
std::string FirstDifference(const Bitmap24 &Expected, const Bitmap24 &Actual);

// A 16-bit 40 x 30 FITS in standard form with a star at (20, 15) on a background of 95..105, BZERO
// 32768 and BLANK -32668 (physical 100: one background sample in eleven, and two in the star),
// stale CHECKSUM and DATASUM cards, then an IMAGE extension and a binary table with their own
// data: what a real file carries that a treatment must not lose.
QByteArray FitsWithExtensions();
// Its two extension HDUs, as they follow the primary HDU.
QByteArray FitsExtensionHdus();
