// The frame keeps its values as codes or as the file's own numbers; every value read must be
// the Extended the plain way gives: physical values worked out one by one, a missing one
// replaced by the smallest, then spread over 0..65535 unless all are whole counts.
#include "BmpFile.h"
#include "Fixtures.h"

#include <QtEndian>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>

namespace {

// More than one band of rows and one tile of columns, neither of them whole.
constexpr int Width = 137;
// 137 x 71 gives 9727 pixels, so a mix-up of rows and columns shows up as wrong values or a wrong
// LastX.
constexpr int Height = 71;
constexpr int Count = Width * Height;

// Values is indexed Y * Width + X, while the frame under test is read as Data[X][Y]; the
// comparisons below convert between the two.
struct PlainFrame
{
    QByteArray File;
    std::vector<Extended> Values;   // row by row from the top
};

// Stored values into a FITS file, and the plain Extended frame they make.
template <typename Stored>
PlainFrame Fits(const std::string &Bitpix, double Bzero, double Bscale, std::optional<qint64> Blank,
                const std::function<Stored(std::mt19937 &)> &Draw)
{
    // The seed is fixed, so a failing pixel fails again at the same place on the next run.
    std::mt19937 Random(7);
    FitsBuilder Builder;
    // std::to_string writes a double with six decimals, so Bzero and Bscale must be exact within
    // them (0.25 becomes 0.250000). A finer value would make the header differ from the number
    // used for Physical.
    Builder.Card("SIMPLE", "T").Card("BITPIX", Bitpix).Card("NAXIS", "2").Card("NAXIS1", std::to_string(Width))
        .Card("NAXIS2", std::to_string(Height)).Card("BZERO", std::to_string(Bzero))
        .Card("BSCALE", std::to_string(Bscale));
    if (Blank)
        Builder.Card("BLANK", std::to_string(*Blank));
    Builder.End();
    QByteArray Pixels;
    std::vector<Extended> Physical(Count);
    // The file's first row is the frame's bottom row.
    for (int FileRow = 0; FileRow < Height; ++FileRow)
        for (int X = 0; X < Width; ++X) {
            const Stored Value = Draw(Random);
            char Bytes[sizeof(Stored)];
            qToBigEndian<Stored>(Value, Bytes);
            Pixels.append(Bytes, sizeof(Stored));
            // BLANK is compared with the stored number, before BZERO and BSCALE: with BLANK 5,
            // BZERO 12 and BSCALE 3, it is the stored 5 that is missing, not the physical 27.
            // Float types ignore Blank and count NaN and infinities as missing.
            const bool Missing = (std::is_integral_v<Stored> && Blank == qint64(Value)) || !std::isfinite(double(Value));
            // File row 0 goes to row 70, the last one, and file row 70 to row 0.
            Physical[std::size_t(Height - 1 - FileRow) * Width + X] =
                Missing ? std::numeric_limits<Extended>::quiet_NaN()
                        : Extended(Bzero) + Extended(Bscale) * Extended(Value);
        }
    Extended Min = std::numeric_limits<Extended>::infinity(), Max = -Min;
    bool Whole = true;
    for (const Extended V : Physical)
        if (!std::isnan(V)) {
            Min = std::min(Min, V);
            Max = std::max(Max, V);
            // One fraction, negative value or value past 65535 is enough to have the whole frame
            // spread.
            Whole = Whole && V >= 0 && V <= 65535 && V == std::rintl(V);
        }
    // The missing value becomes Min before the spread, so in a spread frame it ends at 0. For the
    // 8-bit scaled case, if 0 and 255 are both drawn, the range is -3.5 to 60.25, and a stored 51
    // gives 9.25, then 12.75 x 65535 / 63.75 = 13107.
    for (Extended &V : Physical) {
        if (std::isnan(V))
            V = Min;
        // The product comes before the division because the test compares for exact equality, and
        // another order could round differently. An even frame has no range to divide by and
        // becomes 0.
        if (!Whole)
            V = Max == Min ? 0 : ((V - Min) * 65535) / (Max - Min);
    }
    return {Builder.Bytes(Pixels).PadToBlock().Build(), Physical};
}

PlainFrame Bmp()
{
    std::mt19937 Random(3);
    Bitmap24 Picture(Width, Height);
    std::vector<Extended> Values(Count);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
            for (int Byte = 0; Byte < 3; ++Byte)
                Pixel[Byte] = std::uint8_t(Random());
            // The mean is not rounded: bytes 10, 20 and 31 give 61/3.
            Values[std::size_t(Y) * Width + X] = Extended(Pixel[0] + Pixel[1] + Pixel[2]) / 3;
        }
    ScratchDir Dir;
    WriteBmpFile(Picture, Dir.File("plain.bmp"));
    return {ReadFile(Dir.File("plain.bmp")), Values};
}

template <typename T>
std::function<T(std::mt19937 &)> Uniform(T Low, T High)
{
    // Integers are drawn as qint64 because the standard distribution is not defined for 8-bit
    // types. Both integer bounds can be drawn.
    return [=](std::mt19937 &Random) {
        if constexpr (std::is_integral_v<T>)
            return T(std::uniform_int_distribution<qint64>(Low, High)(Random));
        else
            return T(std::uniform_real_distribution<double>(Low, High)(Random));
    };
}

struct FormCase
{
    // Make is called only when the loop reaches the case, so the files are not all built at once.
    const char *Name;
    std::function<PlainFrame()> Make;
};

const FormCase FormCases[] = {
    {"24-bit bitmap", Bmp},
    {"whole 16-bit counts", [] { return Fits<qint16>("16", 32768, 1, {}, Uniform<qint16>(-32768, 32767)); }},
    {"8-bit scaled", [] { return Fits<quint8>("8", -3.5, 0.25, {}, Uniform<quint8>(0, 255)); }},
    {"16-bit scaled with BLANK", [] { return Fits<qint16>("16", 100.5, 1.75, -7, Uniform<qint16>(-9, 300)); }},
    {"32-bit counts past 65535", [] { return Fits<qint32>("32", 0, 1, {}, Uniform<qint32>(-5, 900000)); }},
    {"64-bit with BLANK", [] { return Fits<qint64>("64", 12, 3, 5, Uniform<qint64>(0, 40)); }},
    {"32-bit float", [] { return Fits<float>("-32", 0, 1, {}, Uniform<float>(-1.5f, 2.75f)); }},
    {"64-bit float", [] { return Fits<double>("-64", 1, 2, {}, Uniform<double>(1e-3, 1e3)); }},
};

// One frame takes every form in turn, as the window's frame does.
TEST(CompactFrame, EveryValueAndMeasurementIsThePlainWays)
{
    // Declared outside the loop, so that each load has to replace the values, largest value and
    // measurements left by the form before it.
    LoadedFrame Loaded;
    for (const FormCase &C : FormCases) {
        SCOPED_TRACE(C.Name);
        const PlainFrame Plain = C.Make();
        // A bitmap file begins with the letters BM, a FITS file from the builder with its SIMPLE
        // card.
        if (Plain.File.startsWith("BM"))
            Loaded.Frame.LoadPicture(ReadBmpBytes(Plain.File), Loaded.Image);
        else
            Loaded.Frame.LoadPicture(ReadFitsBytes(Plain.File), Loaded.Image);
        ASSERT_EQ(Loaded.Frame.LastX, Width - 1);
        ASSERT_EQ(Loaded.Frame.LastY, Height - 1);
        EXPECT_EQ(Loaded.Frame.Mean, 0) << "measurements of the values before";
        EXPECT_EQ(Loaded.Frame.StdDev, 0) << "measurements of the values before";

        Extended Largest = 0;
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                const Extended Expected = Plain.Values[std::size_t(Y) * Width + X];
                Largest = std::max(Largest, Expected);
                ASSERT_EQ(Loaded.Frame.Data[X][Y], Expected) << "at (" << X << ", " << Y << ")";
            }
        EXPECT_EQ(Loaded.Frame.MaxValue, Largest);

        // The measurement sums down each column, column after column.
        Extended Sum = 0;
        // Floating-point sums depend on the order of the additions, so a row-by-row loop here
        // could miss the exact equality asked for below.
        for (int X = 0; X < Width; ++X)
            for (int Y = 0; Y < Height; ++Y)
                Sum += Plain.Values[std::size_t(Y) * Width + X];
        const Extended Mean = Sum / Count;
        Extended Squares = 0;
        for (int X = 0; X < Width; ++X)
            for (int Y = 0; Y < Height; ++Y) {
                const Extended D = Plain.Values[std::size_t(Y) * Width + X] - Mean;
                Squares += D * D;
            }
        int X1 = 0, Y1 = 0, X2 = Width - 1, Y2 = Height - 1;
        Loaded.Frame.ComputeStatistics(X1, Y1, X2, Y2);
        EXPECT_EQ(Loaded.Frame.Mean, RoundTo2Decimals(Mean));
        // The sum of squares is divided by Count, not Count - 1.
        EXPECT_EQ(Loaded.Frame.StdDev, RoundTo2Decimals(std::sqrt(Squares / Count)));
    }
}

} // namespace
