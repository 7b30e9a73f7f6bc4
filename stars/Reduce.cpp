// Taking a share of each star's light out, and the mask of what that touches.
#include "Footprint.h"
#include "Sky.h"
#include "StarSamples.h"
#include "Stars.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows treated at a time: each star adds its part of the change into the band's sums, in the
// catalogue's order, then every touched sample of the band is written once. A band's sums stay
// in the processor's cache between the two.
constexpr int BandRows = 16;

struct TBox
{
    int X1, Y1, X2, Y2;
};

TBox BoxOf(const TStar &Star, int Width, int Height)
{
    const double R = Star.Radius;
    return {std::max(0, int(std::floor(Star.X - R))), std::max(0, int(std::floor(Star.Y - R))),
            std::min(Width - 1, int(std::ceil(Star.X + R))), std::min(Height - 1, int(std::ceil(Star.Y + R)))};
}

// The star's quadratic form Q at (X, Y): its profile is Height (1 + Q / Narrowing)^-Beta, the
// star itself at 1, a narrower one of the same height below.
double FormAt(const TStar &Star, double X, double Y)
{
    const double DX = X - Star.X, DY = Y - Star.Y;
    return Star.A * DX * DX + 2 * Star.B * DX * DY + Star.C * DY * DY;
}

// The sky of a channel: the one measured in cells, less the fitted difference between the
// channel's sky and the mean's under the star. A fit's own sky plane is no steadier than the
// fit, least of all under a saturated star or one cut by the frame's edge.
double ChannelSkyAt(double Level, const TStar &Star, int C)
{
    return Level + (Star.ChannelSky[C] - Star.Sky);
}

class TBand
{
public:
    TBand(int Width, int Rows, int Channels)
        : FWidth(Width), FRows(Rows), FChannels(Channels),
          FChange(std::size_t(Rows) * std::size_t(Width) * std::size_t(Channels)), FKept(FChange.size()),
          FWeight(std::size_t(Rows) * std::size_t(Width)), FDominant(FWeight.size(), -1), FChords(std::size_t(Rows))
    {
    }

    // Moves the band to start at row Top, every sum back to nothing where the stars left some.
    void MoveTo(int Top)
    {
        for (int Y = FTop; Y < FTop + FRows; ++Y) {
            // A sample in two chords is cleared twice: no harm, and no sorting for it.
            for (const TSpan &Span : FChords[std::size_t(Y - FTop)]) {
                const std::size_t From = Pixel(Span.From, Y), To = Pixel(Span.To, Y) + 1;
                std::fill(FChange.begin() + std::ptrdiff_t(From * std::size_t(FChannels)),
                          FChange.begin() + std::ptrdiff_t(To * std::size_t(FChannels)), 0.0);
                std::fill(FKept.begin() + std::ptrdiff_t(From * std::size_t(FChannels)),
                          FKept.begin() + std::ptrdiff_t(To * std::size_t(FChannels)), 0.0);
                std::fill(FWeight.begin() + std::ptrdiff_t(From), FWeight.begin() + std::ptrdiff_t(To), 0.0f);
                std::fill(FDominant.begin() + std::ptrdiff_t(From), FDominant.begin() + std::ptrdiff_t(To), -1);
            }
            FChords[std::size_t(Y - FTop)].clear();
        }
        FTop = Top;
    }

    // Adds star Index's part: the profile it loses, the narrower one it keeps.
    void Add(const TStar &Given, int Index, const TBox &Box, double Narrowing)
    {
        // A copy the loops can keep in registers: a sum written below might otherwise be one of
        // the star's own fields, read again after every write.
        const TStar Star = Given;
        for (int Y = std::max(Box.Y1, FTop); Y <= std::min(Box.Y2, FTop + Rows() - 1); ++Y) {
            // The footprint's chord along this row, a sample wider on each side than its
            // weight reaches.
            const double Rise = (Y - Star.Y) * (Y - Star.Y), Half = std::sqrt(std::max(0.0, Star.Radius * Star.Radius - Rise));
            const int From = std::max(Box.X1, int(std::floor(Star.X - Half)) - 1);
            const int To = std::min(Box.X2, int(std::ceil(Star.X + Half)) + 1);
            if (From <= To)
                FChords[std::size_t(Y - FTop)].push_back({From, To});
            for (int X = From; X <= To; ++X) {
                const double W = Footprint::Weight(Star, X, Y);
                if (W <= 0)
                    continue;
                const std::size_t At = Pixel(X, Y);
                const double Q = FormAt(Star, X, Y);
                const double Whole = StarMaths::InversePower(1 + Q, Star.Beta);
                const double Narrow = Narrowing > 0 ? StarMaths::InversePower(1 + Q / Narrowing, Star.Beta) : 0;
                for (int C = 0; C < FChannels; ++C) {
                    const double Kept = Narrowing > 0 ? Star.ChannelPeak[C] * Narrow : 0;
                    FChange[At * std::size_t(FChannels) + std::size_t(C)] += W * (Kept - Star.ChannelPeak[C] * Whole);
                    FKept[At * std::size_t(FChannels) + std::size_t(C)] += W * Kept;
                }
                if (W > FWeight[At]) {
                    FWeight[At] = W;
                    FDominant[At] = Index;
                }
            }
        }
    }

    // Columns From to To of a row.
    struct TSpan
    {
        int From;
        int To;
    };
    // The columns of row Y the stars added reach, left to right, each once: the stretches of
    // their footprints' chords, joined where they meet.
    const std::vector<TSpan> &ReachOf(int Y)
    {
        std::vector<TSpan> &Chords = FChords[std::size_t(Y - FTop)];
        std::sort(Chords.begin(), Chords.end(), [](const TSpan &L, const TSpan &R) { return L.From < R.From; });
        std::size_t Joined = 0;
        for (const TSpan &Chord : Chords)
            if (Joined > 0 && Chord.From <= Chords[Joined - 1].To + 1)
                Chords[Joined - 1].To = std::max(Chords[Joined - 1].To, Chord.To);
            else
                Chords[Joined++] = Chord;
        Chords.resize(Joined);
        return Chords;
    }
    int Rows() const { return FRows; }
    std::size_t Pixel(int X, int Y) const { return std::size_t(Y - FTop) * std::size_t(FWidth) + std::size_t(X); }
    double Weight(std::size_t At) const { return FWeight[At]; }
    int Dominant(std::size_t At) const { return FDominant[At]; }
    double Change(std::size_t At, int C) const { return FChange[At * std::size_t(FChannels) + std::size_t(C)]; }
    double Kept(std::size_t At, int C) const { return FKept[At * std::size_t(FChannels) + std::size_t(C)]; }

private:
    int FWidth;
    int FRows;
    int FTop = 0;
    int FChannels;
    std::vector<double> FChange;
    std::vector<double> FKept;
    std::vector<float> FWeight;
    std::vector<int> FDominant;
    // Each row's chords, as the stars added them.
    std::vector<std::vector<TSpan>> FChords;
};

// A sample's new value: its star's light taken off, the star kept added. Where a star's light
// is far above the noise (a saturated plateau, a bright core), its fit cannot be trusted to the
// noise: the sample becomes its sky and the star kept, no higher than it was. Where light was
// taken, what is left stays within three noise units of that sky and star, unless it already
// lay below. Noise: the star's noise in a channel.
double NewValue(const TStarSamples &Samples, double SkyLevel, const TBand &Band, std::size_t At, const TStar &Star,
                double Noise, int C, int X, int Y)
{
    const double Old = Samples.Channel(C, X, Y);
    const double Target = ChannelSkyAt(SkyLevel, Star, C) + Band.Kept(At, C);
    const double Removed = Band.Kept(At, C) - Band.Change(At, C);
    double New = Old + Band.Change(At, C);
    if ((Star.Saturated && Samples.Saturated(X, Y)) || Removed > 30 * Noise)
        New = std::min(Old, Old + Band.Weight(At) * (Target - Old));
    else if (Removed > 3 * Noise)
        New = std::min(New, std::max(Target + 3 * Noise, std::min(Old, Target)));
    return std::max(New, std::min(Old, Target - 3 * Noise));
}

// What a worker keeps from one band to the next: the band's sums and the sky along a row.
struct TBandWork
{
    TBandWork(int Width, int Rows, int Channels, const TSky &Sky)
        : Band(Width, Rows, Channels), Columns(Sky.Columns(Width)), Levels(std::size_t(Width))
    {
    }
    TBand Band;
    TSky::TColumns Columns;
    std::vector<double> Levels;
};

// The rows from Top of one band: each chosen star reaching them adds its part, then every
// touched sample is written once. The light taken and the area changed are summed here and
// handed back at the end: slots of neighbouring bands share a cache line between workers.
void TreatBand(TPixelWriter &Writer, const TStarSamples &Samples, const TStarCatalogue &Catalogue,
               const std::vector<int> &Chosen, const std::vector<TBox> &Boxes, int Top, TBandWork &Work,
               double Narrowing, double &TakenHere, TRect &ChangedHere)
{
    double Taken = 0;
    TRect Changed{0, 0, -1, -1};
    const int Channels = Samples.Channels();
    // A channel's noise over the mean's.
    const double ChannelSpread = std::sqrt(double(Channels));
    const int Bottom = std::min(Samples.Height(), Top + BandRows);
    TBand &Band = Work.Band;
    Band.MoveTo(Top);
    for (std::size_t K = 0; K < Chosen.size(); ++K)
        if (Boxes[K].Y2 >= Top && Boxes[K].Y1 < Bottom)
            Band.Add(Catalogue.Stars[std::size_t(Chosen[K])], Chosen[K], Boxes[K], Narrowing);
    double Values[3] = {0, 0, 0};
    for (int Y = Top; Y < Bottom; ++Y)
        for (const TBand::TSpan &Span : Band.ReachOf(Y)) {
            // The sky along the stretch, as the cells give it at each sample.
            Catalogue.Sky->Row(Y, Work.Columns, Span.From, Span.To, Work.Levels.data(), nullptr);
            // The stretch's first and last samples changed, into the area changed once.
            int First = Span.To + 1, Last = Span.From - 1;
            for (int X = Span.From; X <= Span.To; ++X) {
                const std::size_t At = Band.Pixel(X, Y);
                if (Band.Weight(At) <= 0)
                    continue;
                const TStar &Star = Catalogue.Stars[std::size_t(Band.Dominant(At))];
                bool Differs = false;
                for (int C = 0; C < Channels; ++C) {
                    Values[C] = NewValue(Samples, Work.Levels[std::size_t(X)], Band, At, Star, Star.Noise * ChannelSpread, C, X, Y);
                    const double Old = Samples.Channel(C, X, Y);
                    Differs = Differs || Values[C] != Old;
                    Taken += Channels == 1 ? Old - Values[C] : (Old - Values[C]) / Channels;
                }
                if (!Differs)
                    continue;
                Writer.Set(X, Y, Values);
                First = std::min(First, X);
                Last = X;
            }
            if (First <= Last)
                Changed = Changed.IsEmpty() ? TRect{First, Y, Last, Y}
                                            : TRect{std::min(Changed.X1, First), std::min(Changed.Y1, Y),
                                                    std::max(Changed.X2, Last), std::max(Changed.Y2, Y)};
        }
    TakenHere = Taken;
    ChangedHere = Changed;
}

} // namespace

TStarsDone ReduceWholeStars(PictureHolder &Picture, const TStarCatalogue &Catalogue, const std::vector<int> &Chosen,
                            int Strength, double DisplayMax)
{
    TStarsDone Done;
    if (Chosen.empty() || Picture.Width() == 0 || !Catalogue.Sky)
        return Done;
    const TStarSamples Samples(Picture, Catalogue.Saturation);
    TPixelWriter Writer(Picture, DisplayMax);
    const int Width = Samples.Width(), Height = Samples.Height(), Channels = Samples.Channels();
    // The kept star's quadratic form is divided by 1 - S: its light, (1 - S) of the star's.
    const double Narrowing = 1 - std::clamp(Strength, 1, 100) / 100.0;
    std::vector<TBox> Boxes;
    double Light = 0;
    for (const int I : Chosen) {
        Boxes.push_back(BoxOf(Catalogue.Stars[std::size_t(I)], Width, Height));
        Light += Catalogue.Stars[std::size_t(I)].Flux;
    }
    // Each band's rows are its own: the workers share the bands, each band's light taken and
    // changed area in a slot of its own, summed in the bands' order.
    const int Bands = (Height + BandRows - 1) / BandRows;
    std::vector<double> TakenIn(static_cast<std::size_t>(Bands), 0.0);
    std::vector<TRect> ChangedIn(static_cast<std::size_t>(Bands), TRect{0, 0, -1, -1});
    OnEveryCore([&](unsigned First, unsigned Workers) {
        TBandWork Work(Width, std::min(BandRows, Height), Channels, *Catalogue.Sky);
        for (int Index = int(First); Index < Bands; Index += int(Workers))
            TreatBand(Writer, Samples, Catalogue, Chosen, Boxes, Index * BandRows, Work, Narrowing,
                      TakenIn[std::size_t(Index)], ChangedIn[std::size_t(Index)]);
    });
    double Taken = 0;
    for (int Index = 0; Index < Bands; ++Index) {
        Taken += TakenIn[std::size_t(Index)];
        const TRect &Area = ChangedIn[std::size_t(Index)];
        if (!Area.IsEmpty())
            Done.Changed = Done.Changed.IsEmpty() ? Area
                                                  : TRect{std::min(Done.Changed.X1, Area.X1), std::min(Done.Changed.Y1, Area.Y1),
                                                          std::max(Done.Changed.X2, Area.X2), std::max(Done.Changed.Y2, Area.Y2)};
    }
    Done.Stars = int(Chosen.size());
    Done.LightTaken = Light > 0 ? std::clamp(Taken / Light, 0.0, 1.0) : 0;
    if (!Done.Changed.IsEmpty())
        Picture.Changed(Done.Changed);
    return Done;
}

qint64 StarTreatmentBytes(qint64 Width, int Channels, unsigned Workers)
{
    // A band's change and kept light (a double each a sample), its weights and dominant stars
    // (four bytes each a pixel), and the sky along a row.
    const qint64 Band = BandRows * Width * (2 * qint64(sizeof(double)) * Channels + 4 + 4) + Width * qint64(sizeof(double));
    return qint64(Workers) * Band;
}

std::vector<float> StarMask(const TStarCatalogue &Catalogue)
{
    std::vector<float> Mask(std::size_t(Catalogue.Width) * std::size_t(Catalogue.Height));
    for (const TStar &Star : Catalogue.Stars) {
        if (!Star.IsStar)
            continue;
        const TBox Box = BoxOf(Star, Catalogue.Width, Catalogue.Height);
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X) {
                float &Cell = Mask[std::size_t(Y) * std::size_t(Catalogue.Width) + std::size_t(X)];
                Cell = std::max(Cell, float(Footprint::Weight(Star, X, Y)));
            }
    }
    return Mask;
}
