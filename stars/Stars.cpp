// The search for whole stars, stage after stage, and the stars a command chooses.
#include "Stars.h"

#include "Classification.h"
#include "Deblending.h"
#include "Detection.h"
#include "Footprint.h"
#include "Maths.h"
#include "Measurement.h"
#include "Reach.h"
#include "Sky.h"
#include "Spikes.h"
#include "StarSamples.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The peaks fitted alone, then each on what its neighbours' first fits leave; then the peaks
// hidden on bright stars' wings, fitted on what all the others leave. Judged, then the peaks
// judged no star fitted again with the frame's own shape.
std::vector<TFitted> FitAll(const TStarSamples &Samples, const TSky &Sky, double Detect)
{
    std::vector<TCandidate> Peaks = FindPeaks(Samples, Sky, Detect);
    std::vector<TFitted> Alone(Peaks.size()), Fitted(Peaks.size());
    double Beta = 3;
    {
        const TPeakGrid Grid(Peaks);
        Beta = FrameBeta(Samples, Sky, Peaks, Grid);
        FitEach(Samples, Sky, Peaks, Grid, {Beta, false, nullptr}, {}, Alone);
        FitEach(Samples, Sky, Peaks, Grid, {Beta, false, &Alone}, {}, Fitted);
    }
    std::vector<int> Hidden;
    for (const TCandidate &P : HiddenPeaks(Samples, Sky, Detect, Peaks, Fitted)) {
        Hidden.push_back(int(Peaks.size()));
        Peaks.push_back(P);
    }
    const TPeakGrid Grid(Peaks);
    if (!Hidden.empty()) {
        Fitted.resize(Peaks.size());
        const std::vector<TFitted> Before = Fitted;
        FitEach(Samples, Sky, Peaks, Grid, {Beta, false, &Before}, Hidden, Fitted);
    }
    Classify(Fitted, Detect);
    std::vector<int> Doubtful;
    for (std::size_t I = 0; I < Fitted.size(); ++I)
        if (!(Fitted[I].Kept && Fitted[I].Star.IsStar) && !Samples.Saturated(Peaks[I].X, Peaks[I].Y))
            Doubtful.push_back(int(I));
    const double Typical = TypicalFwhm(Fitted);
    if (Doubtful.empty() || !(Typical > 0))
        return Fitted;
    std::vector<TFitted> Refitted(Peaks.size());
    FitEach(Samples, Sky, Peaks, Grid, {Beta, false, &Fitted, Typical}, Doubtful, Refitted);
    TakeStarsOfTheFramesShape(Fitted, Refitted, Detect);
    return Fitted;
}

} // namespace

TStarCatalogue FindStars(const PictureHolder &Picture, double Detect)
{
    TStarCatalogue Catalogue{Picture.Width(), Picture.Height(), {}};
    Catalogue.Detect = Detect;
    if (Picture.Width() == 0)
        return Catalogue;
    const TStarSamples Samples(Picture);
    const auto Measured = std::make_shared<const TSky>(Samples);
    const TSky &Sky = *Measured;
    Catalogue.Sky = Measured;
    std::copy_n(Samples.Saturations(), Samples.Channels(), Catalogue.Saturation);
    std::vector<TFitted> Fitted = FitAll(Samples, Sky, Detect);
    Catalogue.Stars = WithoutDuplicates(Fitted);
    for (TStar &Star : Catalogue.Stars)
        Star.Radius = Footprint::Radius(Star);
    MeasureReaches(Samples, Sky, Catalogue.Stars);
    Catalogue.Spikes = MeasureSpikes(Samples, Catalogue.Stars);
    return Catalogue;
}

qint64 StarSearchBytes(qint64 Width, unsigned Workers)
{
    // A worker's rings of filtered rows (the kernel's and the square's sums, the heights, the
    // noise and the saturated samples' counts, ten rows of them) and its row of samples, sky
    // and noise: some 380 bytes a column, more than its sky cells' values and steps ever hold
    // before; and the tables of a plane's values.
    constexpr qint64 AColumn = 384, Tables = qint64(1) << 20;
    return qint64(Workers) * Width * AColumn + Tables;
}

qint64 StarCatalogueBytes(qint64 Width, qint64 Height)
{
    // Under a byte a pixel on the most crowded fields measured, a cluster's core among them.
    return Width * Height;
}

std::vector<int> EveryStar(const TStarCatalogue &Catalogue)
{
    std::vector<int> Chosen;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I)
        if (Catalogue.Stars[I].IsStar)
            Chosen.push_back(int(I));
    return Chosen;
}

std::vector<int> StarsInBox(const TStarCatalogue &Catalogue, const TRect &Box)
{
    std::vector<int> Chosen;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        const TStar &S = Catalogue.Stars[I];
        const long X = std::lround(S.X), Y = std::lround(S.Y);
        if (S.IsStar && X >= Box.X1 && X <= Box.X2 && Y >= Box.Y1 && Y <= Box.Y2)
            Chosen.push_back(int(I));
    }
    return Chosen;
}

std::vector<int> NearestStar(const TStarCatalogue &Catalogue, double X, double Y, double Radius)
{
    int Best = -1;
    double BestDistance = Radius;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        const TStar &S = Catalogue.Stars[I];
        const double Away = StarMaths::Distance(S.X - X, S.Y - Y);
        if (S.IsStar && Away <= BestDistance && (Best < 0 || Away < BestDistance)) {
            Best = int(I);
            BestDistance = Away;
        }
    }
    return Best < 0 ? std::vector<int>{} : std::vector<int>{Best};
}
