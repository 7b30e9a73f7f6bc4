/*
 * Compares the treatments in use with slow counterparts on random input, expecting equal pictures
 * byte for byte. Each trial draws a picture and its values, loads them into two separate frames,
 * runs one way on each and compares the results. Single rectangles and whole scans are covered,
 * both with the default treatment and with random options. One generator feeds all the draws of a
 * run, so adding, removing or moving a draw changes every trial after it.
 */
#include "ReduceFixtures.h"

#include "AutoReduce.h"
#include "ReduceStars.h"
#include "SlowReduce.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Random = std::mt19937;

// Both ends can be drawn, and Low must not exceed High.
int Between(Random &R, int Low, int High)
{
    return std::uniform_int_distribution<int>(Low, High)(R);
}

// Few distinct values in thirds make ties at the threshold and between neighbours common;
// wide counts stand for a FITS frame.
std::vector<Extended> RandomValues(Random &R, int Count)
{
    std::vector<Extended> Values(std::size_t(Count), 0);
    // One kind is drawn for the whole frame: thirds from 0 to 4, whole counts up to 65535, or 85
    // everywhere, where every comparison is a tie. Dividing by Extended(3) keeps the thirds, which
    // integer division would drop.
    const int Kind = Between(R, 0, 2);
    for (Extended &Value : Values)
        Value = Kind == 0 ? Between(R, 0, 12) / Extended(3) : Kind == 1 ? Extended(Between(R, 0, 65535)) : 85;
    return Values;
}

Bitmap24 RandomPicture(Random &R, int Width, int Height)
{
    Bitmap24 Picture(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int Byte = 0; Byte < 3 * Width; ++Byte)
            Picture.Row(Y)[Byte] = std::uint8_t(Between(R, 0, 255));
    return Picture;
}

Extended RandomFraction(Random &R)
{
    // The exact ends 0 and 1 get a quarter of the draws each, since a uniform draw would hardly
    // ever hit them. Another quarter takes whole hundredths from 0.01 to 0.50.
    switch (Between(R, 0, 3)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return Between(R, 1, 50) / Extended(100);
    default: return std::uniform_real_distribution<double>(0, 1)(R);
    }
}

// Either target, at full strength, at a half or anywhere between.
TReduceOptions RandomOptions(Random &R)
{
    const TTarget Target = Between(R, 0, 1) ? TTarget::Bright : TTarget::Dark;
    switch (Between(R, 0, 2)) {
    case 0: return {Target, 100};
    case 1: return {Target, 50};
    default: return {Target, Between(R, 1, 100)};
    }
}

TSlowSettings SlowOf(const TReduceOptions &Options)
{
    // The slow way takes its target as a flag, true for Bright and false for Dark.
    return {Options.Target == TTarget::Bright, Options.Strength};
}

// Two identical frames and pictures, one for each way.
struct Pair
{
    LoadedFrame Fast;
    LoadedFrame Slow;
};

void LoadBoth(Pair &P, const Bitmap24 &Picture, const std::vector<Extended> &Values)
{
    LoadValues(P.Fast, Picture, Values);
    LoadValues(P.Slow, Picture, Values);
}

// Nothing outside the clipped rectangle, nor in the picture's first and last columns, changes;
// in a rectangle three rows high or more, neither do its top and bottom rows.
std::string ChangedWhereItMayNot(const Bitmap24 &Before, const Bitmap24 &After, const TRect &Box, int LastX)
{
    for (int Y = 0; Y < Before.Height(); ++Y)
        for (int X = 0; X < Before.Width(); ++X) {
            const bool Inside = X >= Box.X1 && X <= Box.X2 && Y >= Box.Y1 && Y <= Box.Y2;
            // A difference of 2 means three rows. With two rows, as in Y1 = 4 and Y2 = 5, the
            // difference is 1 and either row may change.
            const bool EdgeRow = Box.Y2 - Box.Y1 >= 2 && (Y == Box.Y1 || Y == Box.Y2);
            const bool Kept = !Inside || EdgeRow || X == 0 || X == LastX;
            if (Kept && ColourAt(Before, X, Y) != ColourAt(After, X, Y))
                return "(" + std::to_string(X) + ", " + std::to_string(Y) + ") changed";
        }
    return "";
}

// Without options, exactly the default treatment is compared.
void CompareRectangles(Random R, int Trials, bool WithOptions)
{
    for (int Trial = 0; Trial < Trials; ++Trial) {
        const int Width = Between(R, 1, 24);
        const int Height = Between(R, 1, 24);
        SCOPED_TRACE("trial " + std::to_string(Trial) + ", " + std::to_string(Width) + " x " + std::to_string(Height));
        Pair P;
        LoadBoth(P, RandomPicture(R, Width, Height), RandomValues(R, Width * Height));
        // The four calls share one pair, so each later call starts from the picture the call
        // before left behind.
        for (int Call = 0; Call < 4; ++Call) {
            int X1 = Between(R, -3, Width - 1);
            int Y1 = Between(R, -3, Height - 1);
            // Starting from max(X1, 0) keeps at least one column inside the picture: X1 = -3
            // allows X2 = 0 at the lowest, which leaves column 0. Rows work the same way, so no
            // call is refused for an empty rectangle.
            int X2 = Between(R, std::max(X1, 0), Width + 2);
            int Y2 = Between(R, std::max(Y1, 0), Height + 2);
            const Extended Fraction = RandomFraction(R);
            const TReduceOptions Options = WithOptions ? RandomOptions(R) : TReduceOptions{};
            // This has to be a copy, because the call below edits the picture in place.
            const Bitmap24 Before = P.Fast.Image.Picture();

            // Leaving the argument out tests the default that ReduceStars itself supplies. The
            // slow way gets a default-built TReduceOptions instead, so the two defaults must
            // agree.
            if (WithOptions)
                ReduceStars(P.Fast.Frame, P.Fast.Image, X1, Y1, X2, Y2, Fraction, Options);
            else
                ReduceStars(P.Fast.Frame, P.Fast.Image, X1, Y1, X2, Y2, Fraction);
            SlowReduceStars(P.Slow.Frame, P.Slow.Image, X1, Y1, X2, Y2, Fraction, SlowOf(Options));

            // A mismatch ends the whole run, as the two pictures of the pair would no longer start
            // alike in the next call.
            ASSERT_EQ(P.Fast.Image.Picture(), P.Slow.Image.Picture())
                << "rectangle (" << X1 << ", " << Y1 << ")-(" << X2 << ", " << Y2 << "), fraction "
                << double(Fraction) << ", " << (Options.Target == TTarget::Bright ? "bright" : "dark")
                << ", strength " << Options.Strength << ": "
                << FirstDifference(P.Slow.Image.Picture(), P.Fast.Image.Picture());
            const TRect Box{std::max(X1, 0), std::max(Y1, 0), std::min(X2, Width - 1), std::min(Y2, Height - 1)};
            ASSERT_EQ(ChangedWhereItMayNot(Before, P.Fast.Image.Picture(), Box, Width - 1), "") << Box;
        }
    }
}

TEST(SlowWay, RectanglesTreatedInPlaceGiveTheSamePicture)
{
    // The fixed seed makes the same build repeat the same trials, so the trial number in a failure
    // message is enough to find the case again.
    CompareRectangles(Random(20261215), 2000, false);
}

TEST(SlowWay, EitherTargetAtAnyStrengthGivesTheSamePicture)
{
    CompareRectangles(Random(20261216), 2000, true);
}

// Stars of a few pixels on a noisy sky, grey as a BMP frame gives them.
void StarField(Random &R, int Width, int Height, Bitmap24 &Picture, std::vector<Extended> &Values)
{
    Picture = Bitmap24(Width, Height);
    Values.assign(std::size_t(Width) * Height, 0);
    std::vector<int> Level(Values.size());
    for (int &L : Level)
        L = Between(R, 10, 40);
    // The upper limit is one star per 40 pixels: a 48 x 48 picture gets at most 57, and one of 6 x
    // 6 gets none.
    for (int Star = Between(R, 0, Width * Height / 40); Star > 0; --Star) {
        const int CX = Between(R, 0, Width - 1);
        const int CY = Between(R, 0, Height - 1);
        // Size is the reach on each side of the centre, so stars are squares 1 to 7 pixels wide,
        // cut at the border. Where two overlap, the later one overwrites the levels.
        const int Size = Between(R, 0, 3);
        for (int Y = std::max(CY - Size, 0); Y <= std::min(CY + Size, Height - 1); ++Y)
            for (int X = std::max(CX - Size, 0); X <= std::min(CX + Size, Width - 1); ++X)
                Level[std::size_t(Y) * Width + X] = Between(R, 150, 255);
    }
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
            const int L = Level[std::size_t(Y) * Width + X];
            Pixel[0] = std::uint8_t(L);
            Pixel[1] = std::uint8_t(std::max(L - Between(R, 0, 3), 0));
            Pixel[2] = std::uint8_t(std::min(L + Between(R, 0, 3), 255));
            // The value is the mean of the bytes as stored, after the cut at 255, so it matches
            // the picture exactly. Bytes 20, 18 and 23 give 61 / 3, a value between whole levels.
            Values[std::size_t(Y) * Width + X] = Extended(Pixel[0] + Pixel[1] + Pixel[2]) / 3;
        }
}

void CompareScans(Random R, int Trials, bool WithOptions)
{
    for (int Trial = 0; Trial < Trials; ++Trial) {
        const int Width = Between(R, 1, 48);
        const int Height = Between(R, 1, 48);
        const int Radius = Between(R, 1, 6);
        const int Factor = Between(R, 0, 3);
        const Extended Fraction = RandomFraction(R);
        const TReduceOptions Options = WithOptions ? RandomOptions(R) : TReduceOptions{};
        SCOPED_TRACE("trial " + std::to_string(Trial) + ", " + std::to_string(Width) + " x " + std::to_string(Height) +
                     ", radius " + std::to_string(Radius) + ", factor " + std::to_string(Factor) +
                     (Options.Target == TTarget::Bright ? ", bright" : ", dark") + ", strength " +
                     std::to_string(Options.Strength));
        Bitmap24 Picture;
        std::vector<Extended> Values;
        StarField(R, Width, Height, Picture, Values);
        Pair P;
        LoadBoth(P, Picture, Values);

        if (WithOptions)
            AutoReduce(P.Fast.Frame, P.Fast.Image, Radius, Fraction, Factor, {}, Options);
        else
            AutoReduce(P.Fast.Frame, P.Fast.Image, Radius, Fraction, Factor);
        SlowAutoReduce(P.Slow.Frame, P.Slow.Image, Radius, Fraction, Factor, SlowOf(Options));

        ASSERT_EQ(P.Fast.Image.Picture(), P.Slow.Image.Picture())
            << FirstDifference(P.Slow.Image.Picture(), P.Fast.Image.Picture());
        // The measures are compared without tolerance, so both ways must round alike. Unlike the
        // picture check above, a difference here is reported and the remaining trials still run.
        EXPECT_EQ(P.Fast.Frame.Mean, P.Slow.Frame.Mean);
        EXPECT_EQ(P.Fast.Frame.StdDev, P.Slow.Frame.StdDev);
    }
}

TEST(SlowWay, ScanGivesTheSamePictureAndMeasures)
{
    CompareScans(Random(515), 200, false);
}

TEST(SlowWay, ScanWithEitherTargetAtAnyStrengthGivesTheSamePicture)
{
    // Drawing the options shifts the draws that follow, so a trial here has no counterpart of the
    // same number in the scan test above.
    CompareScans(Random(516), 200, true);
}

} // namespace
