// The star treatment on a 24-megapixel frame: one box, the whole scan, and the cost of a box
// treated in place against the plain way that copies the whole picture in and out.
#include "AutoReduce.h"
#include "BmpFile.h"
#include "ReduceStars.h"
#include "SlowReduce.h"
#include "clsTrame.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int StarCount = 4000;
constexpr std::size_t ComparedBoxes = 100;

// splitmix64: fast and the same on every machine, so every run measures the same field.
class TRandom
{
public:
    // The top 53 bits fit a double exactly and give 0 up to but not including 1, so int(Uniform()
    // * Width) is at most 5999, inside the picture.
    double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t Next()
    {
        std::uint64_t Z = (FState += 0x9E3779B97F4A7C15u);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
        return Z ^ (Z >> 31);
    }
    // A fixed start. The draws are taken in sequence, so one more or one fewer Uniform() call in
    // TStarField changes what is drawn after it.
    std::uint64_t FState = 2026;
};

struct TStar
{
    int X;
    int Y;
};

// A noisy sky with stars of mixed sizes and tints; the frame holds the grey levels, as a BMP
// frame does.
struct TStarField
{
    OTrame Frame;
    Bitmap24 Picture;
    std::vector<TStar> Stars;
    std::vector<TRect> FirstBoxes;

    TStarField()
    {
        TRandom Random;
        // Light is gathered in floats, so overlapping stars add up in full and are cut to bytes
        // just once, at the end.
        std::vector<float> Light(std::size_t(Width) * Height * 3);
        for (float &L : Light)
            L = float(24 + 8 * (Random.Uniform() + Random.Uniform() + Random.Uniform() - 1.5));
        for (int I = 0; I < StarCount; ++I) {
            const TStar Star{int(Random.Uniform() * Width), int(Random.Uniform() * Height)};
            // From 0.6 to 4.2, evenly on a logarithmic scale: a draw of 0.5 gives 1.59, so about
            // half the stars are narrower than that.
            const double Sigma = 0.6 * std::pow(7.0, Random.Uniform());
            const double Peak = 40 + 400 * Random.Uniform() * Random.Uniform();
            const double Tint[3] = {0.9 + 0.2 * Random.Uniform(), 1.0, 0.9 + 0.2 * Random.Uniform()};
            // Beyond four Sigma even a peak of 440 adds under 0.2 of a level. The loops below clip
            // the square to the picture, since a star may lie on its edge.
            const int Reach = int(std::ceil(4 * Sigma));
            for (int Y = std::max(Star.Y - Reach, 0); Y <= std::min(Star.Y + Reach, Height - 1); ++Y)
                for (int X = std::max(Star.X - Reach, 0); X <= std::min(Star.X + Reach, Width - 1); ++X) {
                    const double R2 = double(X - Star.X) * (X - Star.X) + double(Y - Star.Y) * (Y - Star.Y);
                    const double Added = Peak * std::exp(-R2 / (2 * Sigma * Sigma));
                    for (int Byte = 0; Byte < 3; ++Byte)
                        Light[(std::size_t(Y) * Width + X) * 3 + Byte] += float(Added * Tint[Byte]);
                }
            Stars.push_back(Star);
        }

        Picture = Bitmap24(Width, Height);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
                const float *Lit = &Light[(std::size_t(Y) * Width + X) * 3];
                // Clamped before the conversion, which C++ leaves undefined for a float beyond a
                // byte's range: 24 + 400 becomes 255.
                for (int Byte = 0; Byte < 3; ++Byte)
                    Pixel[Byte] = std::uint8_t(std::clamp(Lit[Byte], 0.0f, 255.0f));
            }
        // The frame is the one a bitmap of this picture loads as.
        const QTemporaryDir Dir;
        WriteBmpFile(Picture, Dir.filePath(QStringLiteral("field.bmp")));
        // Needed only for the call: the benchmarks take their pixels from Picture. The folder goes
        // when Dir leaves this constructor, after the load.
        PictureHolder Loaded;
        Frame.LoadFromFile(Dir.filePath(QStringLiteral("field.bmp")), Loaded);

        std::vector<TRect> Boxes = SlowScanBoxes(Frame, 8, 5);
        // The scan may find fewer than ComparedBoxes, hence the min: resize alone would then fill
        // the list up with default boxes.
        Boxes.resize(std::min(Boxes.size(), ComparedBoxes));
        FirstBoxes = std::move(Boxes);
    }
};

// Built on the first call and shared after that. Each benchmark calls it before its timed loop, so
// building the field is not measured.
TStarField &Field()
{
    static TStarField Shared;
    return Shared;
}

void FreshPicture(PictureHolder &Image)
{
    Image.Assign(Field().Picture);
}

void ReduceStars31x31(benchmark::State &State)
{
    PictureHolder Image;
    FreshPicture(Image);
    // 15 pixels either side of the centre one make 31. Image is not renewed between passes, so
    // later ones work on a box already treated.
    const TStar Star = Field().Stars.front();
    for (auto _ : State)
        ReduceStars(Field().Frame, Image, Star.X - 15, Star.Y - 15, Star.X + 15, Star.Y + 15, 0.10L);
}
BENCHMARK(ReduceStars31x31)->Unit(benchmark::kMicrosecond);

// The starting settings: radius 8, sensitivity 10, factor 5.
void AutoReduceWholeFrame(benchmark::State &State)
{
    PictureHolder Image;
    OTrame &Frame = Field().Frame;
    std::size_t Boxes = 0;
    Image.SetChangeListener([&](const TRect &) { ++Boxes; });
    for (auto _ : State) {
        // Renewing the picture stays off the clock. Boxes is cleared after it, so a change
        // reported by that step is not counted.
        State.PauseTiming();
        FreshPicture(Image);
        Boxes = 0;
        State.ResumeTiming();
        AutoReduce(Frame, Image, 8, 0.10L, 5);
    }
    State.counters["boxes"] = double(Boxes);
    // The two flags turn the count into time per box: 100 boxes in each of 2 passes taking 4 s
    // give 4 / 200 = 0.02 s.
    State.counters["per_box"] = benchmark::Counter(double(Boxes), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(AutoReduceWholeFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// Takes the same boxes, starting picture and strength as FirstBoxesSlowWay, so the two per_box
// figures compare directly; change both together.
void FirstBoxesInPlace(benchmark::State &State)
{
    PictureHolder Image;
    FreshPicture(Image);
    for (auto _ : State)
        for (const TRect &Box : Field().FirstBoxes)
            ReduceStars(Field().Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, 0.10L);
    State.counters["per_box"] = benchmark::Counter(double(Field().FirstBoxes.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(FirstBoxesInPlace)->Unit(benchmark::kMillisecond);

void FirstBoxesSlowWay(benchmark::State &State)
{
    PictureHolder Image;
    FreshPicture(Image);
    for (auto _ : State)
        for (const TRect &Box : Field().FirstBoxes)
            SlowReduceStars(Field().Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, 0.10L);
    State.counters["per_box"] = benchmark::Counter(double(Field().FirstBoxes.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
// Fixed at two passes, at most 200 boxes, instead of leaving the library to choose the number.
BENCHMARK(FirstBoxesSlowWay)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
