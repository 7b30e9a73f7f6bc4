// Any input as a FITS file (plain or compressed) or a bitmap, taken through the command line's
// own arguments and treatment with one whole-stars step that its last bytes choose: Auto or a
// click on whole stars, a catalogue or a mask. One search of the stars an input keeps each run
// quick.
#include "Arguments.h"
#include "Errors.h"
#include "PictureFile.h"
#include "Quiet.h"
#include "Treatment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr std::size_t TrailerBytes = 4;

std::unique_ptr<QTemporaryDir> Folder;

// The input's file named by its kind, for the tool reads by the extension.
QString InputName(const QByteArray &Bytes)
{
    if (Bytes.startsWith("BM"))
        return QStringLiteral("in.bmp");
    // A compressed image comes after an empty primary HDU.
    return Bytes.contains("ZIMAGE  =") ? QStringLiteral("in.fits.fz") : QStringLiteral("in.fits");
}

QStringList StepArguments(const std::uint8_t *Choice)
{
    const QString Strength = QString::number(1 + Choice[1] % 100), Detect = QString::number(1 + Choice[2] % 20);
    const QStringList Settings{"--target", "stars", "--strength", Strength, "--detect", Detect};
    switch (Choice[0] % 5) {
    case 0: return Settings + QStringList{"--auto"};
    case 1: return Settings + QStringList{"--click", QStringLiteral("%1,%1").arg(Choice[3] % 64 + 1)};
    case 2: return {"--detect", Detect, "--catalog", Folder->filePath("stars.csv")};
    case 3: return {"--detect", Detect, "--catalog", Folder->filePath("stars.reg")};
    default: return {"--detect", Detect, "--mask", Folder->filePath("mask.tif")};
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceToolkitWarnings();
    Folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/fuzz-stars-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < TrailerBytes)
        return 0;
    const std::size_t FileSize = Size - TrailerBytes;
    const QByteArray Bytes(reinterpret_cast<const char *>(Data), qsizetype(FileSize));
    const QString Input = Folder->filePath(InputName(Bytes));
    QFile File(Input);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        return 0;
    File.close();
    // Small frames only: a search of a large one would take most of a second.
    const TLoadPeak Shape = LoadPeakOf(Input);
    if (Shape.Width * Shape.Height > 128 * 128)
        return 0;
    const QString Output = Folder->filePath(Data[FileSize] & 0x80 ? "out.bmp" : "out.fits");
    try {
        const CliRequest Request = ParseArguments(QStringList{Input, Output} + StepArguments(Data + FileSize));
        TreatFile(Request.Input, Request.Output, Request.Steps);
    } catch (const UsageError &) {
    } catch (const QuivanError &) {
    }
    return 0;
}
