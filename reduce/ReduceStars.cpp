#include "ReduceStars.h"

#include "Errors.h"
#include "Refusals.h"
#include "clsTrame.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A pixel rewritten by the fill, and later the colour the smoothing gives it.
struct TPixelEntry
{
    int X = 0;
    int Y = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    bool Smoothed = false;
};

// Everything a call allocates, taken before the first pixel is written: a failure here must
// leave the picture as it was.
struct TWorkspace
{
    std::vector<Extended> Samples;
    std::vector<TPixelEntry> Entries;
    // For a full-depth layer: each entry's smoothed physical values, channel after channel.
    std::vector<Extended> DeepSmoothed;
    // Below full strength, the rectangle as it was: its bytes row after row, and its physical
    // values channel after channel.
    std::vector<std::uint8_t> BytesBefore;
    std::vector<Extended> DeepBefore;
};

TWorkspace Allocate(const TRect &Box, const TDeepLayer *Deep, const TReduceOptions &Options)
{
    const std::int64_t W = std::int64_t(Box.X2) - Box.X1 + 1;
    const std::int64_t H = std::int64_t(Box.Y2) - Box.Y1 + 1;
    TWorkspace Work;
    Work.Samples.resize(std::size_t(W * H));
    // Every row but one is visited over its full width, with the centre column twice: the
    // fill never has to grow the list.
    Work.Entries.reserve(std::size_t((H - 1) * (W + 1)));
    if (Deep)
        Work.DeepSmoothed.resize(Work.Entries.capacity() * std::size_t(Deep->Channels));
    if (Options.Strength < 100) {
        Work.BytesBefore.resize(std::size_t(3 * W * H));
        if (Deep)
            Work.DeepBefore.resize(std::size_t(W * H) * std::size_t(Deep->Channels));
    }
    return Work;
}

// Refused with the side that leaves nothing, so that the message says what to correct.
TRect ClipRectangle(const OTrame &Frame, int X1, int Y1, int X2, int Y2)
{
    const TRect Box = Frame.ClipToFrame({X1, Y1, X2, Y2});
    if (!Box.IsEmpty())
        return Box;
    QString Cause;
    if (X1 > Frame.LastX)
        Cause = QStringLiteral("X1 = %1 au-delà de la dernière colonne (%2)").arg(X1).arg(Frame.LastX);
    else if (Y1 > Frame.LastY)
        Cause = QStringLiteral("Y1 = %1 au-delà de la dernière ligne (%2)").arg(Y1).arg(Frame.LastY);
    else if (X2 < 0 || X2 < X1)
        Cause = QStringLiteral("X2 = %1 avant la colonne %2").arg(X2).arg(std::max(X1, 0));
    else
        Cause = QStringLiteral("Y2 = %1 avant la ligne %2").arg(Y2).arg(std::max(Y1, 0));
    throw QuivanError(QStringLiteral("Rectangle vide dans l'image : %1").arg(Cause));
}

// The bright target orders the pixels by their negated values: its "darkest" are the brightest.
Extended Keyed(Extended Value, TTarget Target)
{
    return Target == TTarget::Bright ? -Value : Value;
}

// Only the value at the threshold's place in the ascending order matters, and it is the same
// whatever method puts the samples in order.
Extended TakeThreshold(const OTrame &Frame, const TRect &Box, std::vector<Extended> &Samples, Extended Fraction,
                       TTarget Target)
{
    Frame.Data.Visit([&](auto Value) {
        auto Next = Samples.begin();
        for (int X = Box.X1; X <= Box.X2; ++X)
            for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
                *Next++ = Value(X, Y);
    });
    // Apart, so that the dark target's pass over the frame stays as it always was.
    if (Target == TTarget::Bright)
        for (Extended &Sample : Samples)
            Sample = -Sample;
    const std::int64_t Place = RoundHalfEven(Extended(Samples.size() - 1) * Fraction);
    std::nth_element(Samples.begin(), Samples.begin() + Place, Samples.end());
    return Extended(RoundHalfEven(Samples[std::size_t(Place)]));
}

// Halves go to the even neighbour; thirds and elevenths never fall on a half.
std::uint8_t MeanOf2(int A, int B)
{
    const int Sum = A + B;
    return std::uint8_t((Sum >> 1) + (Sum & (Sum >> 1) & 1));
}

std::uint8_t MeanOf3(int A, int B, int C)
{
    return std::uint8_t((A + B + C + 1) / 3);
}

std::uint8_t MeanOf11(int Sum)
{
    return std::uint8_t((Sum + 5) / 11);
}

// The full-depth samples go through the same steps as the display bytes, in Extended on their
// physical values.
void FillDeep(TDeepLayer &Deep, int X, int Y, int VerticalY, int Inward, bool TwoNeighbours)
{
    for (int Channel = 0; Channel < Deep.Channels; ++Channel) {
        const Extended Outer = Deep.PhysicalAt(Deep.IndexOf(Channel, X - Inward, Y));
        const Extended Vertical = Deep.PhysicalAt(Deep.IndexOf(Channel, X, VerticalY));
        const Extended Mean = TwoNeighbours
                                  ? (Outer + Vertical) / 2
                                  : (Outer + Vertical + Deep.PhysicalAt(Deep.IndexOf(Channel, X + Inward, Y))) / 3;
        Deep.SetPhysical(Deep.IndexOf(Channel, X, Y), Mean);
    }
}

class TFill
{
public:
    TFill(const OTrame &Frame, Bitmap24 &Picture, TDeepLayer *Deep, Extended Threshold, TTarget Target,
          std::vector<TPixelEntry> &Entries)
        : FFrame(Frame), FPicture(Picture), FDeep(Deep), FThreshold(Threshold), FTarget(Target), FEntries(Entries)
    {
    }

    // From the edges inwards: each replacement carries the colours already put in place.
    void Run(const TRect &Box)
    {
        const int MidX = int(RoundHalfEven((Extended(Box.X1) + Box.X2) / 2));
        const int MidY = int(RoundHalfEven((Extended(Box.Y1) + Box.Y2) / 2));
        for (int Y = Box.Y1 + 1; Y <= MidY; ++Y)
            Row(Box, MidX, Y, Y - 1);
        for (int Y = Box.Y2 - 1; Y >= MidY; --Y)
            Row(Box, MidX, Y, Y + 1);
    }

private:
    void Row(const TRect &Box, int MidX, int Y, int VerticalY)
    {
        for (int X = Box.X1; X <= MidX; ++X)
            Pixel(X, Y, VerticalY, +1);
        for (int X = Box.X2; X >= MidX; --X)
            Pixel(X, Y, VerticalY, -1);
    }

    // Inward is +1 in a left part, -1 in a right part: the outer neighbour lies on the other side.
    void Pixel(int X, int Y, int VerticalY, int Inward)
    {
        // In the first and last columns one side neighbour would lie outside the picture.
        if (X == 0 || X == FFrame.LastX)
            return;
        const Extended D = Keyed(FFrame.Data[X][Y], FTarget);
        if (D > FThreshold)
            return;
        const bool TwoNeighbours = D >= Keyed(FFrame.Data[X + Inward][Y], FTarget);
        std::uint8_t *Row = FPicture.Row(Y);
        const std::uint8_t *Vertical = FPicture.Row(VerticalY) + 3 * X;
        std::uint8_t *Target = Row + 3 * X;
        const std::uint8_t *Outer = Row + 3 * (X - Inward);
        const std::uint8_t *Inner = Row + 3 * (X + Inward);
        for (int Byte = 0; Byte < 3; ++Byte)
            Target[Byte] = TwoNeighbours ? MeanOf2(Outer[Byte], Vertical[Byte])
                                         : MeanOf3(Outer[Byte], Vertical[Byte], Inner[Byte]);
        if (FDeep)
            FillDeep(*FDeep, X, Y, VerticalY, Inward, TwoNeighbours);
        FEntries.push_back({X, Y});
    }

    const OTrame &FFrame;
    Bitmap24 &FPicture;
    TDeepLayer *FDeep;
    const Extended FThreshold;
    const TTarget FTarget;
    std::vector<TPixelEntry> &FEntries;
};

// Weights 1 1 1 / 1 3 1 / 1 1 1. The bounds are the picture's, one short of the last column
// and row: those pixels keep the colour the fill gave them.
void SmoothTreated(const OTrame &Frame, Bitmap24 &Picture, std::vector<TPixelEntry> &Entries)
{
    for (TPixelEntry &Entry : Entries) {
        Entry.Smoothed = Entry.X >= 1 && Entry.X <= Frame.LastX - 2 && Entry.Y >= 1 && Entry.Y <= Frame.LastY - 2;
        if (!Entry.Smoothed)
            continue;
        int Sums[3] = {0, 0, 0};
        for (int Y = Entry.Y - 1; Y <= Entry.Y + 1; ++Y) {
            const std::uint8_t *Row = Picture.Row(Y) + 3 * (Entry.X - 1);
            for (int Byte = 0; Byte < 9; ++Byte)
                Sums[Byte % 3] += Row[Byte];
        }
        const std::uint8_t *Centre = Picture.Row(Entry.Y) + 3 * Entry.X;
        Entry.Blue = MeanOf11(Sums[0] + 2 * Centre[0]);
        Entry.Green = MeanOf11(Sums[1] + 2 * Centre[1]);
        Entry.Red = MeanOf11(Sums[2] + 2 * Centre[2]);
    }
    // Written back only now, so that every smoothed colour comes from the filled picture.
    for (const TPixelEntry &Entry : Entries)
        if (Entry.Smoothed) {
            std::uint8_t *Pixel = Picture.Row(Entry.Y) + 3 * Entry.X;
            Pixel[0] = Entry.Blue;
            Pixel[1] = Entry.Green;
            Pixel[2] = Entry.Red;
        }
}

// The same smoothing of the same entries on the full-depth samples, written back only once
// every value is known, as above.
void SmoothDeep(TDeepLayer &Deep, const std::vector<TPixelEntry> &Entries, std::vector<Extended> &Smoothed)
{
    for (std::size_t E = 0; E < Entries.size(); ++E) {
        const TPixelEntry &Entry = Entries[E];
        if (!Entry.Smoothed)
            continue;
        for (int Channel = 0; Channel < Deep.Channels; ++Channel) {
            Extended Sum = 0;
            for (int Y = Entry.Y - 1; Y <= Entry.Y + 1; ++Y)
                for (int X = Entry.X - 1; X <= Entry.X + 1; ++X)
                    Sum += Deep.PhysicalAt(Deep.IndexOf(Channel, X, Y));
            Sum += 2 * Deep.PhysicalAt(Deep.IndexOf(Channel, Entry.X, Entry.Y));
            Smoothed[E * std::size_t(Deep.Channels) + std::size_t(Channel)] = Sum / 11;
        }
    }
    for (std::size_t E = 0; E < Entries.size(); ++E)
        if (Entries[E].Smoothed)
            for (int Channel = 0; Channel < Deep.Channels; ++Channel)
                Deep.SetPhysical(Deep.IndexOf(Channel, Entries[E].X, Entries[E].Y),
                                 Smoothed[E * std::size_t(Deep.Channels) + std::size_t(Channel)]);
}

// The rectangle as the treatment found it, for the blend below full strength.
void KeepBefore(const Bitmap24 &Picture, const TDeepLayer *Deep, const TRect &Box, TWorkspace &Work)
{
    const std::size_t RowBytes = 3 * std::size_t(Box.X2 - Box.X1 + 1);
    auto Bytes = Work.BytesBefore.begin();
    for (int Y = Box.Y1; Y <= Box.Y2; ++Y, Bytes += std::ptrdiff_t(RowBytes))
        std::copy_n(Picture.Row(Y) + 3 * Box.X1, RowBytes, Bytes);
    if (!Deep)
        return;
    auto Values = Work.DeepBefore.begin();
    for (int Channel = 0; Channel < Deep->Channels; ++Channel)
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X)
                *Values++ = Deep->PhysicalAt(Deep->IndexOf(Channel, X, Y));
}

// Whole percentages in integers, halves to the even neighbour.
std::uint8_t BlendBytes(int Before, int After, int Strength)
{
    const int Sum = (100 - Strength) * Before + Strength * After;
    const int Whole = Sum / 100;
    const int Rest = Sum % 100;
    return std::uint8_t(Whole + (Rest > 50 || (Rest == 50 && (Whole & 1))));
}

// A sample the treatment left alone is not written back: its blend is itself, but a missing
// sample would come back as the smallest value, and a real one could move by the rule's rounding.
void BlendWithBefore(Bitmap24 &Picture, TDeepLayer *Deep, const TRect &Box, const TWorkspace &Work, int Strength)
{
    auto Before = Work.BytesBefore.begin();
    for (int Y = Box.Y1; Y <= Box.Y2; ++Y) {
        std::uint8_t *After = Picture.Row(Y) + 3 * Box.X1;
        for (int Byte = 0; Byte < 3 * (Box.X2 - Box.X1 + 1); ++Byte, ++Before)
            After[Byte] = BlendBytes(*Before, After[Byte], Strength);
    }
    if (!Deep)
        return;
    auto Values = Work.DeepBefore.begin();
    for (int Channel = 0; Channel < Deep->Channels; ++Channel)
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X, ++Values) {
                const std::size_t Index = Deep->IndexOf(Channel, X, Y);
                const Extended After = Deep->PhysicalAt(Index);
                if (After != *Values)
                    Deep->SetPhysical(Index, ((100 - Strength) * *Values + Strength * After) / 100);
            }
}

} // namespace

// Decisions come from Data, never from the picture: earlier treatments have changed it.
void ReduceStars(const OTrame &Frame, PictureHolder &Image, int X1, int Y1, int X2, int Y2, Extended Fraction,
                 const TReduceOptions &Options)
{
    RequireTreatable(Frame, Image);
    RequireFraction(Fraction);
    RequireOptions(Options);
    const TRect Box = ClipRectangle(Frame, X1, Y1, X2, Y2);
    TDeepLayer *Deep = Image.EditDeep();
    TWorkspace Work = Allocate(Box, Deep, Options);
    const Extended Threshold = TakeThreshold(Frame, Box, Work.Samples, Fraction, Options.Target);
    Bitmap24 &Picture = Image.Edit();
    const bool Partial = Options.Strength < 100;
    if (Partial)
        KeepBefore(Picture, Deep, Box, Work);
    TFill(Frame, Picture, Deep, Threshold, Options.Target, Work.Entries).Run(Box);
    SmoothTreated(Frame, Picture, Work.Entries);
    if (Deep)
        SmoothDeep(*Deep, Work.Entries, Work.DeepSmoothed);
    if (Partial)
        BlendWithBefore(Picture, Deep, Box, Work, Options.Strength);
    Image.Changed(Box);
}
