// Loads any input as a bitmap or a FITS file, then treats boxes chosen by the input's last
// bytes, as clicks, drags and scans would.
#include "AutoReduce.h"
#include "Errors.h"
#include "FormatCodecs.h"
#include "Quiet.h"
#include "ReduceStars.h"
#include "Release.h"
#include "clsTrame.h"

#include <cstddef>
#include <cstdint>

namespace {

// Must stay above 6, the highest index Treat reads from Choice.
constexpr int TrailerBytes = 12;

bool Load(OTrame &Frame, PictureHolder &Image, const QByteArray &Bytes)
{
    try {
        // A file starting with BM goes to the bitmap reader, anything else to the FITS one. A
        // QuivanError is an ordinary refusal; any other exception escapes and ends the run.
        Frame.LoadPicture(Bytes.startsWith("BM") ? ReadBmpBytes(Bytes) : ReadFitsBytes(Bytes), Image);
        return true;
    } catch (const QuivanError &) {
        return false;
    }
}

void Treat(OTrame &Frame, PictureHolder &Image, const std::uint8_t *Choice)
{
    // Runs from -1 to Last + 1, so points just outside the frame occur too: with Last = 9, byte 0
    // gives -1 and byte 11 gives 10.
    const auto Coordinate = [&](int I, int Last) { return int(Choice[I]) % (Last + 3) - 1; };
    const int PressX = Coordinate(0, Frame.LastX) , PressY = Coordinate(1, Frame.LastY);
    const int ReleaseX = Coordinate(2, Frame.LastX), ReleaseY = Coordinate(3, Frame.LastY);
    const int Radius = 1 + Choice[4] % 15;
    const Extended Fraction = Extended(1 + Choice[5] % 50) / 100;
    // Copies, because ComputeStatistics overwrites its corners with the region measured, and the
    // later calls need the original points.
    int X1 = PressX, Y1 = PressY, X2 = ReleaseX, Y2 = ReleaseY;
    try {
        Frame.ComputeStatistics(X1, Y1, X2, Y2);
    } catch (const QuivanError &) {
    }
    TPointValue Best{Extended(PressX), Extended(PressY), 0};
    Frame.FindBrightest({Extended(PressX), Extended(PressY)}, {Extended(ReleaseX), Extended(ReleaseY)}, Best);
    try {
        // ReleaseBox gets only a press inside the frame; the release may still lie outside.
        if (PressX >= 0 && PressX <= Frame.LastX && PressY >= 0 && PressY <= Frame.LastY) {
            const TRect Box = ReleaseBox(Frame, PressX, PressY, ReleaseX, ReleaseY, Radius);
            ReduceStars(Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction);
        }
        // The raw corners, possibly reversed or outside, on the frame the boxed call may have
        // changed.
        ReduceStars(Frame, Image, PressX, PressY, ReleaseX, ReleaseY, Fraction);
    } catch (const QuivanError &) {
    }
    // The scan is kept to small frames so that each input stays quick.
    if (std::int64_t(Frame.LastX + 1) * (Frame.LastY + 1) <= 256 * 256)
        AutoReduce(Frame, Image, Radius, Fraction, 1 + Choice[6] % 10);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceToolkitWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    // Without this the unsigned subtraction below would wrap.
    if (Size < TrailerBytes)
        return 0;
    const std::size_t FileSize = Size - TrailerBytes;
    // Wraps the input without copying, so Data must outlive Bytes.
    const QByteArray Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(FileSize));
    OTrame Frame;
    PictureHolder Image;
    if (Load(Frame, Image, Bytes))
        Treat(Frame, Image, Data + FileSize);
    return 0;
}
