#include "Arguments.h"

const char *const Usage =
    "usage: quivan-cli INPUT OUTPUT [STEP ...]\n"
    "  INPUT   a picture: .bmp, .fit/.fits/.fts (FITS), .tif/.tiff, .png, .jpg/.jpeg\n"
    "  OUTPUT  the treated picture, in the format its extension names: .tif/.tiff or .png\n"
    "          (16 bits a channel for a deeper source, else 8), .fit/.fits/.fts (FITS at the\n"
    "          source's depth, a FITS source keeping its header); any other name: 24-bit BMP\n"
    "settings, for the steps after them:\n"
    "  --sensitivity N   1..50, default 10\n"
    "  --radius N        1..15, default 8\n"
    "  --factor N        1..10, default 5\n"
    "steps:\n"
    "  --rect X1,Y1,X2,Y2   a drag pressed at (X1,Y1), released at (X2,Y2)\n"
    "  --click X,Y          the same as --rect X,Y,X,Y\n"
    "  --auto               the automatic scan\n"
    "  --stats              prints: W H MAX MEAN STDDEV\n";

namespace {

int Whole(const QString &Text, const QString &What)
{
    bool Ok = false;
    const int Value = Text.toInt(&Ok);
    if (!Ok)
        throw UsageError(QStringLiteral("%1: not a whole number: %2").arg(What, Text).toStdString());
    return Value;
}

int Setting(const QString &Option, const QString &Text, int Lowest, int Highest)
{
    const int Value = Whole(Text, Option);
    if (Value < Lowest || Value > Highest)
        throw UsageError(QStringLiteral("%1 must lie in %2..%3: %4").arg(Option).arg(Lowest).arg(Highest).arg(Text)
                             .toStdString());
    return Value;
}

std::vector<int> Coordinates(const QString &Option, const QString &Text, int Count)
{
    const QStringList Parts = Text.split(u',');
    if (Parts.size() != Count)
        throw UsageError(QStringLiteral("%1 takes %2 coordinates: %3").arg(Option).arg(Count).arg(Text).toStdString());
    std::vector<int> Values;
    for (const QString &Part : Parts)
        Values.push_back(Whole(Part, Option));
    return Values;
}

} // namespace

CliRequest ParseArguments(const QStringList &Arguments)
{
    if (Arguments.size() < 2 || Arguments[0].startsWith("--") || Arguments[1].startsWith("--"))
        throw UsageError("INPUT and OUTPUT come first");
    CliRequest Request{Arguments[0], Arguments[1], {}};
    CliStep Settings;
    for (qsizetype I = 2; I < Arguments.size(); ++I) {
        const QString &Option = Arguments[I];
        const auto Value = [&]() -> QString {
            if (++I >= Arguments.size())
                throw UsageError(QStringLiteral("%1 needs a value").arg(Option).toStdString());
            return Arguments[I];
        };
        CliStep Step = Settings;
        if (Option == "--sensitivity")
            Settings.Sensitivity = Setting(Option, Value(), 1, 50);
        else if (Option == "--radius")
            Settings.Radius = Setting(Option, Value(), 1, 15);
        else if (Option == "--factor")
            Settings.Factor = Setting(Option, Value(), 1, 10);
        else if (Option == "--rect" || Option == "--click") {
            const std::vector<int> C = Coordinates(Option, Value(), Option == "--rect" ? 4 : 2);
            Step.What = CliStep::Release;
            Step.Drag = C.size() == 4 ? TRect{C[0], C[1], C[2], C[3]} : TRect{C[0], C[1], C[0], C[1]};
            Request.Steps.push_back(Step);
        } else if (Option == "--auto" || Option == "--stats") {
            Step.What = Option == "--auto" ? CliStep::Auto : CliStep::Stats;
            Request.Steps.push_back(Step);
        } else
            throw UsageError(QStringLiteral("unknown option: %1").arg(Option).toStdString());
    }
    return Request;
}
