#include "Sky.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Workers.h"

namespace {

// The median of Values (reordered).
double Median(std::vector<double> &Values)
{
    const std::size_t Half = Values.size() / 2;
    std::nth_element(Values.begin(), Values.begin() + std::ptrdiff_t(Half), Values.end());
    const double Upper = Values[Half];
    if (Values.size() % 2)
        return Upper;
    const double Lower = *std::max_element(Values.begin(), Values.begin() + std::ptrdiff_t(Half));
    return (Lower + Upper) / 2;
}

struct TLevel
{
    double Level;
    double Noise;
};

// The median of the sorted values [First, Last).
double SortedMedian(const double *First, const double *Last)
{
    const std::size_t Count = std::size_t(Last - First), Half = Count / 2;
    return Count % 2 ? First[Half] : (First[Half - 1] + First[Half]) / 2;
}

// The median of |v - Level| over the sorted values [First, Last), Level their median: the
// deviations grow outwards from the middle on both sides, so the smallest are taken in turn
// from whichever side is nearer, as far as the middle of them.
double SortedDeviation(const double *First, const double *Last, double Level)
{
    const std::size_t Count = std::size_t(Last - First), Half = Count / 2;
    std::ptrdiff_t Below = std::ptrdiff_t(Half) - 1, Above = std::ptrdiff_t(Half);
    double Previous = 0, Current = 0;
    for (std::size_t Taken = 0; Taken <= Half; ++Taken) {
        const double Down = Below >= 0 ? Level - First[Below] : INFINITY;
        const double Up = Above < std::ptrdiff_t(Count) ? First[Above] - Level : INFINITY;
        Previous = Current;
        if (Down <= Up) {
            Current = Down;
            --Below;
        } else {
            Current = Up;
            ++Above;
        }
    }
    return Count % 2 ? Current : (Previous + Current) / 2;
}

// Values in increasing order, as a comparison sort leaves them, by their bits a byte at a time
// (a cell's few hundred values sort several times faster so). A byte all of them share takes no
// pass, nor one that the sign alone decides: a whole number's low bytes are all zeros above
// nothing and all ones below, as a step's from one sample to the next is, and the top byte's
// pass puts the signs in order. Minus zero beside zero or a value that is no number would be put
// apart from where a comparison sort leaves it: those go to the comparison sort.
void SortValues(std::vector<double> &Values, std::vector<std::uint64_t> &Keys, std::vector<std::uint64_t> &Spare)
{
    Keys.resize(Values.size());
    constexpr std::uint64_t Sign = std::uint64_t(1) << 63;
    // Of the keys above nothing and below it apart.
    std::uint64_t Any[2] = {0, 0}, Every[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
    for (std::size_t I = 0; I < Values.size(); ++I) {
        const std::uint64_t Bits = std::bit_cast<std::uint64_t>(Values[I]);
        if (std::isnan(Values[I]) || Bits == Sign) {
            std::sort(Values.begin(), Values.end());
            return;
        }
        // Negative values' bits all turned, positive values' sign bit set: the keys' order is
        // the values'.
        Keys[I] = Bits >> 63 ? ~Bits : Bits | Sign;
        Any[Keys[I] >> 63] |= Keys[I];
        Every[Keys[I] >> 63] &= Keys[I];
    }
    const bool BothSigns = Any[0] != 0 && Any[1] != 0;
    const std::uint64_t Varying =
        (Any[0] & ~Every[0]) | (Any[1] & ~Every[1]) | (BothSigns ? std::uint64_t(0xFF) << 56 : 0);
    int Shifts[8], Passes = 0;
    for (int Shift = 0; Shift < 64; Shift += 8)
        if ((Varying >> Shift) & 0xFF)
            Shifts[Passes++] = Shift;
    // Every pass's counts in one read of the keys, which no pass changes: a pass then only
    // places them.
    std::uint32_t Counts[8][256] = {};
    for (const std::uint64_t Key : Keys)
        for (int Pass = 0; Pass < Passes; ++Pass)
            ++Counts[Pass][(Key >> Shifts[Pass]) & 0xFF];
    Spare.resize(Keys.size());
    for (int Pass = 0; Pass < Passes; ++Pass) {
        std::uint32_t Start = 0;
        for (std::uint32_t &Count : Counts[Pass])
            Start += std::exchange(Count, Start);
        for (const std::uint64_t Key : Keys)
            Spare[Counts[Pass][(Key >> Shifts[Pass]) & 0xFF]++] = Key;
        Keys.swap(Spare);
    }
    for (std::size_t I = 0; I < Keys.size(); ++I)
        Values[I] = std::bit_cast<double>(Keys[I] >> 63 ? Keys[I] & ~(std::uint64_t(1) << 63) : ~Keys[I]);
}

// Clipped at three deviations about the median until no sample goes; the deviation is the
// median absolute one scaled to a normal distribution's. An integer picture's quantised sky
// may have no absolute deviation at all: the clipped standard deviation stands in for it.
// Sorted once, the values kept are a range of them at every pass.
TLevel ClippedLevel(std::vector<double> &Values, std::vector<std::uint64_t> &Keys, std::vector<std::uint64_t> &Spare)
{
    SortValues(Values, Keys, Spare);
    const double *First = Values.data(), *Last = Values.data() + Values.size();
    double Level = 0, Noise = 0;
    for (int Pass = 0; Pass < 3 && First != Last; ++Pass) {
        Level = SortedMedian(First, Last);
        Noise = 1.4826 * SortedDeviation(First, Last, Level);
        if (Noise == 0) {
            double Squares = 0;
            for (const double *V = First; V != Last; ++V)
                Squares += (*V - Level) * (*V - Level);
            Noise = std::sqrt(Squares / double(Last - First));
        }
        const double *Kept = std::lower_bound(First, Last, Level - 3 * Noise);
        const double *End = std::upper_bound(Kept, Last, Level + 3 * Noise);
        if (Kept == First && End == Last)
            break;
        First = Kept, Last = End;
    }
    return {Level, Noise};
}

} // namespace

TSky::TSky(const TStarSamples &Samples)
{
    FColumns = std::max(1, (Samples.Width() + CellSide / 2) / CellSide);
    FRows = std::max(1, (Samples.Height() + CellSide / 2) / CellSide);
    FCellWidth = double(Samples.Width()) / FColumns;
    FCellHeight = double(Samples.Height()) / FRows;
    FLevel.resize(std::size_t(FColumns) * std::size_t(FRows));
    FNoise.resize(FLevel.size());
    OnEveryCore([&](unsigned First, unsigned Workers) {
        std::vector<std::vector<double>> Cells(static_cast<std::size_t>(FColumns));
        std::vector<std::vector<double>> Steps(static_cast<std::size_t>(FColumns));
        std::vector<double> Means(static_cast<std::size_t>(Samples.Width()));
        std::vector<char> Saturated(static_cast<std::size_t>(Samples.Width()));
        for (int Row = int(First); Row < FRows; Row += int(Workers))
            MeasureCells(Samples, Row, Cells, Steps, Means, Saturated);
    });
    SmoothGrid(FLevel);
    SmoothGrid(FNoise);
    // A flat synthetic sky has no noise at all: a floor keeps every division finite.
    for (double &Noise : FNoise)
        Noise = std::max(Noise, 1e-6);
}

// The cells of one row of them, into the grids.
void TSky::MeasureCells(const TStarSamples &Samples, int Row, std::vector<std::vector<double>> &Cells,
                        std::vector<std::vector<double>> &Steps, std::vector<double> &Means,
                        std::vector<char> &Saturated)
{
    for (std::vector<double> &Values : Cells)
        Values.clear();
    for (std::vector<double> &Values : Steps)
        Values.clear();
    // Every other row and every fourth column: the statistics of a cell barely move, at an
    // eighth of the cost.
    for (int Y = int(Row * FCellHeight); Y < int((Row + 1) * FCellHeight); Y += 2) {
        Samples.MeanRow(Y, Means.data(), Saturated.data());
        for (int Column = 0; Column < FColumns; ++Column)
            for (int X = int(Column * FCellWidth); X < int((Column + 1) * FCellWidth); X += 4) {
                if (Saturated[std::size_t(X)])
                    continue;
                Cells[std::size_t(Column)].push_back(Means[std::size_t(X)]);
                if (X + 1 < Samples.Width() && !Saturated[std::size_t(X) + 1])
                    Steps[std::size_t(Column)].push_back(Means[std::size_t(X) + 1] - Means[std::size_t(X)]);
            }
    }
    std::vector<std::uint64_t> Keys, Spare;
    for (int Column = 0; Column < FColumns; ++Column) {
        std::vector<double> &Values = Cells[std::size_t(Column)];
        const TLevel Found = Values.empty() ? TLevel{0, 0} : ClippedLevel(Values, Keys, Spare);
        // The noise from the steps between neighbouring samples too, whose deviation is the
        // noise's times the square root of two, and the lesser of the two taken: a cloud's
        // knots, lanes and fronts are much wider than a sample and barely move a step, where
        // they widen the spread of the values themselves and would raise the threshold over
        // every faint star on them; a cell crowded with small stars, or a plate's sharp grain,
        // widens the steps instead.
        std::vector<double> &Across = Steps[std::size_t(Column)];
        const double Noise =
            Across.size() < 16 ? Found.Noise
                               : std::min(Found.Noise, ClippedLevel(Across, Keys, Spare).Noise / std::sqrt(2.0));
        FLevel[std::size_t(Row) * std::size_t(FColumns) + std::size_t(Column)] = Found.Level;
        FNoise[std::size_t(Row) * std::size_t(FColumns) + std::size_t(Column)] = Noise;
    }
}

// Each cell takes the median of its 3 x 3 neighbourhood: a cell filled by a bright star or a
// galaxy's core goes back to its neighbours' level.
void TSky::SmoothGrid(std::vector<double> &Grid) const
{
    const std::vector<double> Raw = Grid;
    std::vector<double> Near;
    for (int Row = 0; Row < FRows; ++Row)
        for (int Column = 0; Column < FColumns; ++Column) {
            Near.clear();
            for (int R = std::max(0, Row - 1); R <= std::min(FRows - 1, Row + 1); ++R)
                for (int C = std::max(0, Column - 1); C <= std::min(FColumns - 1, Column + 1); ++C)
                    Near.push_back(Raw[std::size_t(R) * std::size_t(FColumns) + std::size_t(C)]);
            Grid[std::size_t(Row) * std::size_t(FColumns) + std::size_t(Column)] = Median(Near);
        }
}

// Bilinear between the cells' centres, flat beyond the outer centres: down the columns of
// cells first, then along the row, so that a whole row (Row) gives the same values.
double TSky::Interpolated(const std::vector<double> &Grid, double X, double Y) const
{
    const TPlace Down = Place(Y, FCellHeight, FRows), Across = Place(X, FCellWidth, FColumns);
    return Across.Blend(Down.Blend(At(Grid, Down.Low, Across.Low), At(Grid, Down.High, Across.Low)),
                        Down.Blend(At(Grid, Down.Low, Across.High), At(Grid, Down.High, Across.High)));
}

TSky::TColumns TSky::Columns(int Width) const
{
    TColumns Columns;
    for (int X = 0; X < Width; ++X) {
        const TPlace Across = Place(X, FCellWidth, FColumns);
        Columns.Fraction.push_back(Across.Fraction);
        if (Columns.Runs.empty() || Columns.Runs.back().Low != Across.Low || Columns.Runs.back().High != Across.High)
            Columns.Runs.push_back({X, X, Across.Low, Across.High});
        Columns.Runs.back().Last = X;
    }
    return Columns;
}

void TSky::Row(int Y, const TColumns &Columns, int From, int To, double *Levels, double *Noises) const
{
    const TPlace Down = Place(Y, FCellHeight, FRows);
    // Down the two columns of cells about each run, then along it: the same blends as
    // Interpolated, a run's columns free to go several at once.
    const double *Fraction = Columns.Fraction.data();
    // The runs go left to right: a short span, an arc of a ring, starts at its own run rather
    // than looking through the row's.
    const auto Start = std::partition_point(Columns.Runs.begin(), Columns.Runs.end(),
                                            [&](const TColumns::TRun &Run) { return Run.Last < From; });
    const auto Along = [&](const std::vector<double> &Grid, double *Out) {
        for (auto Run = Start; Run != Columns.Runs.end() && Run->First <= To; ++Run) {
            const double A = Down.Blend(At(Grid, Down.Low, Run->Low), At(Grid, Down.High, Run->Low));
            const double B = Down.Blend(At(Grid, Down.Low, Run->High), At(Grid, Down.High, Run->High));
            for (int X = std::max(From, Run->First); X <= std::min(To, Run->Last); ++X)
                Out[X] = A * (1 - Fraction[X]) + B * Fraction[X];
        }
    };
    Along(FLevel, Levels);
    if (Noises)
        Along(FNoise, Noises);
}

TSky::TPlace TSky::Place(double At, double Cell, int Count)
{
    const double U = std::clamp((At + 0.5) / Cell - 0.5, 0.0, double(Count - 1));
    const int Low = std::min(int(U), Count - 1);
    return {Low, std::min(Low + 1, Count - 1), U - Low};
}
