#pragma once

// The sky's level and its noise, measured in cells and interpolated between their centres:
// robust statistics of each cell (a median and a median absolute deviation, clipped at three
// deviations until they settle), so that stars, a gradient and a nebula do not move the level
// as a mean and a deviation over the whole frame do. The noise is that of the steps from each
// sample to the next along its row, so that a nebula's structure is not taken for noise.

#include "StarSamples.h"

#include <vector>

class TSky
{
public:
    // Of the mean of the channels.
    explicit TSky(const TStarSamples &Samples);

    double Level(double X, double Y) const { return Interpolated(FLevel, X, Y); }
    double Noise(double X, double Y) const { return Interpolated(FNoise, X, Y); }
    struct TPlace
    {
        int Low;
        int High;
        double Fraction;
        double Blend(double A, double B) const { return A * (1 - Fraction) + B * Fraction; }
    };
    // Where each column falls between the cells' centres, worked out once for the rows of an
    // area: the runs of columns between the same two centres, and each column's fraction of
    // the way.
    struct TColumns
    {
        struct TRun
        {
            int First, Last, Low, High;
        };
        std::vector<TRun> Runs;
        std::vector<double> Fraction;
    };
    TColumns Columns(int Width) const;
    // Level and Noise along row Y from column From to To, one value a column of Columns (the
    // same values as Level and Noise give); no noise when Noises is null.
    void Row(int Y, const TColumns &Columns, int From, int To, double *Levels, double *Noises) const;

    static constexpr int CellSide = 64;

private:
    static TPlace Place(double At, double Cell, int Count);
    void MeasureCells(const TStarSamples &Samples, int Row, std::vector<std::vector<double>> &Cells,
                      std::vector<std::vector<double>> &Steps, std::vector<double> &Means,
                      std::vector<char> &Saturated);
    double At(const std::vector<double> &Grid, int Row, int Column) const
    {
        return Grid[std::size_t(Row) * std::size_t(FColumns) + std::size_t(Column)];
    }
    double Interpolated(const std::vector<double> &Grid, double X, double Y) const;
    void SmoothGrid(std::vector<double> &Grid) const;

    int FColumns = 1;
    int FRows = 1;
    double FCellWidth = 1;
    double FCellHeight = 1;
    std::vector<double> FLevel;
    std::vector<double> FNoise;
};
