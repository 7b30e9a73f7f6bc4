// File to frame and picture for a 24-megapixel frame, the size of today's cameras.
#include "BmpFile.h"
#include "clsTrame.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <variant>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

const QTemporaryDir &Folder()
{
    static const QTemporaryDir Dir;
    return Dir;
}

// A sky with a gradient and some texture, so that no loader can take a shortcut.
QString BmpFile()
{
    static const QString Path = [] {
        Bitmap24 Picture(Width, Height);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
                Pixel[0] = std::uint8_t(X * 7 + Y);
                Pixel[1] = std::uint8_t(X ^ Y);
                Pixel[2] = std::uint8_t((X + Y) / 40);
            }
        const QString File = Folder().filePath("sky.bmp");
        WriteBmpFile(Picture, File);
        return File;
    }();
    return Path;
}

QString FitsFile()
{
    static const QString Path = [] {
        QByteArray Header;
        const auto Card = [&](const QByteArray &Text) { Header += Text.leftJustified(80, ' '); };
        Card("SIMPLE  =                    T");
        Card("BITPIX  =                   16");
        Card("NAXIS   =                    2");
        Card("NAXIS1  =                 6000");
        Card("NAXIS2  =                 4000");
        Card("BZERO   =                32768");
        Card("END");
        QByteArray Bytes = Header.leftJustified(2880, ' ');
        Bytes.resize(2880 + qint64(Width) * Height * 2);
        char *Pixels = Bytes.data() + 2880;
        for (qint64 I = 0; I < qint64(Width) * Height; ++I)
            qToBigEndian<qint16>(qint16(int((I * 2654435761u) % 60000) - 32768), Pixels + 2 * I);
        const QString File = Folder().filePath("sky.fit");
        QFile Out(File);
        Out.open(QIODevice::WriteOnly);
        Out.write(Bytes);
        return File;
    }();
    return Path;
}

void ReportPeakMemory(benchmark::State &State)
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    State.counters["peak_MB"] = double(Usage.ru_maxrss) / 1024;
}

void LoadFile(benchmark::State &State, const QString &Path)
{
    for (auto _ : State) {
        OTrame Frame;
        PictureHolder Image;
        Frame.LoadFromFile(Path, Image);
        benchmark::DoNotOptimize(Frame.MaxValue);
    }
    ReportPeakMemory(State);
}

// As the window does it: the new picture loads into the frame and the holder that show the
// old one. The budget is one frame's codes, two pictures (each with its full-depth samples)
// and the file's bytes; the process's own memory comes on top.
void ReplaceFile(benchmark::State &State, const QString &Path)
{
    OTrame Frame;
    PictureHolder Image;
    Frame.LoadFromFile(Path, Image);
    for (auto _ : State) {
        Frame.LoadFromFile(Path, Image);
        benchmark::DoNotOptimize(Frame.MaxValue);
    }
    ReportPeakMemory(State);
    const double Codes = 2.0 * Width * Height;
    const double Picture = double(Image.Picture().BytesPerLine()) * Height;
    const double Deep = Image.Deep() ? std::visit([](const auto &Samples) { return double(Samples.size() * sizeof(Samples[0])); },
                                                  Image.Deep()->Samples)
                                     : 0.0;
    State.counters["budget_MB"] = (Codes + 2 * (Picture + Deep) + double(QFileInfo(Path).size())) / (1024 * 1024);
}

void LoadBmp24Mp(benchmark::State &State)
{
    LoadFile(State, BmpFile());
}

void LoadFits24Mp(benchmark::State &State)
{
    LoadFile(State, FitsFile());
}

void ReplaceBmp24Mp(benchmark::State &State)
{
    ReplaceFile(State, BmpFile());
}

void ReplaceFits24Mp(benchmark::State &State)
{
    ReplaceFile(State, FitsFile());
}

} // namespace

// Each in its own process run (--benchmark_filter) gives its own peak memory.
BENCHMARK(LoadBmp24Mp)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(LoadFits24Mp)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReplaceBmp24Mp)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ReplaceFits24Mp)->Unit(benchmark::kMillisecond)->MinTime(2);
