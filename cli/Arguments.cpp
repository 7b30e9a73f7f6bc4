/*
 * Turns the command line into a request to run, in a single-picture form and a batch form, and
 * builds the help text. Both parsers walk the arguments once, left to right, with a cursor and one
 * running set of settings, and hand each word that is not their own to the same step reader. That
 * reader either changes the running settings or appends a step carrying the settings in force at
 * that point, so the order of the arguments matters. Bad input ends the parse with a UsageError
 * that names the option or the missing part. Pictures are not opened here, so nothing is checked
 * against their size.
 */
#include "Arguments.h"

#include "Formats.h"

#include <QFileInfo>

namespace {

// The parameters are auto so that whole-number limits and the real-valued detection limits share
// one wording: 1, 10 and 5 give "1..10, default 5".
QString RangeText(auto Lowest, auto Highest, auto Start)
{
    return QStringLiteral("%1..%2, default %3").arg(Lowest).arg(Highest).arg(Start);
}

QString RangeText(const TSettingLimits &Limits)
{
    return RangeText(Limits.Lowest, Limits.Highest, Limits.Start);
}

} // namespace

// The ranges come from the same limit constants the parser checks against, so the help cannot
// drift from what is accepted. The markers %1 to %6 are filled in one call, by position: a new
// marker needs its argument at the matching place.
const char *Usage()
{
    // Static because the caller gets a bare pointer into this array. It is built at the first call
    // and stays valid until the program ends.
    static const QByteArray Text =
        QStringLiteral(
            "Usage: quivan-cli INPUT OUTPUT [STEP ...]\n"
            "   or: quivan-cli batch --out DIR [--format EXT] [--jobs N] [STEP ...] INPUT...\n"
            "   or: quivan-cli --help | --version\n"
            "  INPUT   a picture: .bmp, .fit/.fits/.fts (FITS), .fz (compressed FITS), .tif/.tiff,\n"
            "          .png, .jpg/.jpeg\n"
            "  OUTPUT  the treated picture, in the format its extension names: .tif/.tiff or .png\n"
            "          (16 bits a channel for a deeper source, else 8), .fit/.fits/.fts (FITS at the\n"
            "          source's depth, a FITS source keeping its header and its other HDUs), .fz (the\n"
            "          same FITS, tile-compressed without loss); any other name: 24-bit BMP\n"
            "batch, every INPUT treated the same way and written to DIR/<its name>.EXT:\n"
            "  --out DIR         the folder the outputs go to, created if missing\n"
            "  --format EXT      bmp (default), tif, png, fits or fits.fz\n"
            "  --jobs N          frames treated at once, default the cores the memory allows\n"
            "settings, for the steps after them:\n"
            "  --sensitivity N   %1\n"
            "  --radius N        %2\n"
            "  --factor N        %3\n"
            "  --target T        dark (default): the darkest pixels of each box rebuilt from their\n"
            "                    surroundings; bright: the brightest pixels of the box flattened\n"
            "                    from its edges (a star's top, not the star); stars: whole stars\n"
            "                    found and fitted, each losing --strength % of its light (a click:\n"
            "                    the star nearest it within the radius; a drag: the stars whose\n"
            "                    centres lie inside; --auto: every star found)\n"
            "  --strength N      %4. dark, bright: the share of the treated box in\n"
            "                    the result, the rest being the box as it was. stars: the share of\n"
            "                    each star's light taken out (100: gone, its sky and noise left;\n"
            "                    below: a smaller star at the same place, its peak kept)\n"
            "  --detect K        stars: the detection threshold in noise units above the local sky,\n"
            "                    %5\n"
            "steps:\n"
            "  --rect X1,Y1,X2,Y2   a drag pressed at (X1,Y1), released at (X2,Y2)\n"
            "  --click X,Y          the same as --rect X,Y,X,Y\n"
            "  --fits-rect X1,Y1,X2,Y2, --fits-click X,Y\n"
            "                       the same in FITS coordinates\n"
            "  --auto               the automatic scan\n"
            "  --stats              prints: W H MAX MEAN STDDEV (batch: INPUT: W H MAX MEAN STDDEV)\n"
            "  --catalog FILE       writes the stars found in the picture as it is: FILE.csv, the line\n"
            "                       x,y,flux,fwhm,peak,saturated,sky,roundness,star,radius then a star a\n"
            "                       line (radius: how far its light reaches, halo and all);\n"
            "                       FILE.reg, a region file of circles. x,y as FITS viewers give them:\n"
            "                       the first pixel's centre at 1,1, rows from the bottom for a FITS\n"
            "                       source, from the top otherwise (batch: DIR/<its name>.FILE)\n"
            "  --mask FILE          writes the star mask, each footprint as the treatment weighs it, 0\n"
            "                       to full scale, in the format FILE's extension names (batch: as above)\n"
            "  --stars-layer FILE   writes what the steps so far took out: for a FITS source the\n"
            "                       picture as loaded less the picture now, as a FITS file of reals;\n"
            "                       for any other its screen form, 1 - (1 - loaded) / (1 - now), in the\n"
            "                       format FILE's extension names (batch: as above)\n"
            "  --add-stars FILE     puts the stars layer FILE back: added to a FITS picture, screened\n"
            "                       onto any other; the layer of a picture put back onto the picture\n"
            "                       its stars were taken from gives that picture back exactly\n"
            "  --stars-share K      the share of the layer --add-stars puts back, in %, %6\n"
            "coordinates of --rect and --click: the picture's own, 0-based, x to the right and y down\n"
            "from the top row as shown (a FITS file's last row); of --fits-rect and --fits-click: as\n"
            "FITS tools and --catalog count them, the first pixel 1,1 and rows from the bottom for a\n"
            "FITS source (the file's first row), from the top otherwise\n")
            .arg(RangeText(SensitivityLimits), RangeText(RadiusLimits), RangeText(FactorLimits),
                 RangeText(StrengthLimits), RangeText(DetectLimits.Lowest, DetectLimits.Highest, DetectLimits.Start),
                 RangeText(StarsShareLimits))
            .toUtf8();
    return Text.constData();
}

namespace {

// The upper bound of --jobs; 257 is refused as out of range, not cut down to 256.
constexpr int MaxJobs = 256;

// The arguments one after the other; an option's value is the argument after it.
class ArgumentCursor
{
public:
    // First is the index to start from, which lets the single-picture form skip its two leading
    // file names.
    ArgumentCursor(const QStringList &Arguments, qsizetype First) : FArguments(Arguments), FNext(First) {}

    bool AtEnd() const { return FNext >= FArguments.size(); }
    // The end is tested first, so the list is not indexed past its last element.
    bool AtOption() const { return !AtEnd() && FArguments[FNext].startsWith("--"); }
    // Has no bounds check of its own: call it only after AtEnd has returned false.
    QString Take() { return FArguments[FNext++]; }
    // Called just after the option itself was taken, so the next argument is its value. The value
    // is taken as it stands, whatever it begins with, which lets --rect -5,3,10,10 through with
    // its negative coordinate.
    QString ValueOf(const QString &Option)
    {
        if (AtEnd())
            throw UsageError(QStringLiteral("%1 needs a value").arg(Option).toStdString());
        return Take();
    }

private:
    // A reference, not a copy: the list must outlive the cursor.
    const QStringList &FArguments;
    // Index of the next argument not yet taken; it only moves forward.
    qsizetype FNext;
};

// The whole text must be a decimal number that fits an int: an empty text, "3.5", "12px" and an
// overflowing value are all refused. What names the option in the message.
int Whole(const QString &Text, const QString &What)
{
    bool Ok = false;
    const int Value = Text.toInt(&Ok);
    if (!Ok)
        throw UsageError(QStringLiteral("%1: not a whole number: %2").arg(What, Text).toStdString());
    return Value;
}

// Both bounds are inclusive. Text goes into the message last, so a percent sign typed by the user
// is not mistaken for a marker still to be filled.
int Setting(const QString &Option, const QString &Text, int Lowest, int Highest)
{
    const int Value = Whole(Text, Option);
    if (Value < Lowest || Value > Highest)
        throw UsageError(QStringLiteral("%1 must lie in %2..%3: %4").arg(Option).arg(Lowest).arg(Highest).arg(Text)
                             .toStdString());
    return Value;
}

// Splitting keeps empty parts, so "1,2," counts as three and is refused for its count, while
// "1,,3,4" passes the count and fails on its empty second part. Negative or very large coordinates
// pass, there being no picture to compare them with yet.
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

// An unknown name is an error rather than a silent fall back to the default target.
TTarget TargetOf(const QString &Text)
{
    if (const std::optional<TTarget> Target = TargetNamed(Text))
        return *Target;
    throw UsageError(QStringLiteral("--target must be dark, bright or stars: %1").arg(Text).toStdString());
}

int Setting(const QString &Option, const QString &Text, const TSettingLimits &Limits)
{
    return Setting(Option, Text, Limits.Lowest, Limits.Highest);
}

double Threshold(const QString &Option, const QString &Text)
{
    bool Ok = false;
    const double Value = Text.toDouble(&Ok);
    // Written as a negated "inside the range" because "nan" parses as a number: its comparisons
    // are false, so this form refuses it, where testing for below or above would let it through.
    if (!Ok || !(Value >= DetectLimits.Lowest && Value <= DetectLimits.Highest))
        throw UsageError(QStringLiteral("%1 must be a number in %2..%3: %4")
                             .arg(Option)
                             .arg(DetectLimits.Lowest)
                             .arg(DetectLimits.Highest)
                             .arg(Text)
                             .toStdString());
    return Value;
}

// Only the last extension counts, in either case: "stars.CSV" passes and "stars.csv.txt" does not.
// The name is returned as typed, not lowered.
QString CatalogFile(const QString &Option, const QString &Text)
{
    const QString Extension = QFileInfo(Text).suffix().toLower();
    if (Extension != QLatin1String("csv") && Extension != QLatin1String("reg"))
        throw UsageError(QStringLiteral("%1 writes a .csv or a .reg file: %2").arg(Option, Text).toStdString());
    return Text;
}

// The settings and steps, the same words in both forms; false when Option is none of them.
bool TakeStep(const QString &Option, ArgumentCursor &Rest, TSettings &Settings, std::vector<CliStep> &Steps)
{
    // Filled before the option is looked at, with the settings as the earlier arguments left them.
    // In "--target bright --auto --target stars --auto" the first scan gets bright and the second
    // stars. The Statistics kind is a starting value that the step branches replace; for a setting
    // option the step is simply dropped.
    CliStep Step{{TStep::Statistics, {}, {}, {}, Settings}};
    if (Option == "--sensitivity")
        Settings.Sensitivity = Setting(Option, Rest.ValueOf(Option), SensitivityLimits);
    else if (Option == "--radius")
        Settings.Radius = Setting(Option, Rest.ValueOf(Option), RadiusLimits);
    else if (Option == "--factor")
        Settings.Factor = Setting(Option, Rest.ValueOf(Option), FactorLimits);
    else if (Option == "--target")
        Settings.Options.Target = TargetOf(Rest.ValueOf(Option));
    else if (Option == "--strength")
        Settings.Options.Strength = Setting(Option, Rest.ValueOf(Option), StrengthLimits);
    else if (Option == "--detect")
        Settings.Stars.Detect = Threshold(Option, Rest.ValueOf(Option));
    else if (Option == "--stars-share")
        Settings.Stars.Share = Setting(Option, Rest.ValueOf(Option), StarsShareLimits);
    else if (Option == "--catalog" || Option == "--mask" || Option == "--stars-layer" || Option == "--add-stars") {
        const QString File = Rest.ValueOf(Option);
        Step.Kind = Option == "--catalog" ? TStep::Catalogue
                    : Option == "--mask"  ? TStep::Mask
                    : Option == "--stars-layer" ? TStep::StarsLayer
                                                : TStep::AddStars;
        Step.File = Option == "--catalog" ? CatalogFile(Option, File) : File;
        // Stops an empty name for the mask and layer options; for --catalog, CatalogFile has
        // already refused it for lack of an extension.
        if (Step.File.isEmpty())
            throw UsageError(QStringLiteral("%1 needs a file name").arg(Option).toStdString());
        Steps.push_back(Step);
    }
    else if (Option == "--rect" || Option == "--click" || Option == "--fits-rect" || Option == "--fits-click") {
        // The ending "rect" covers both --rect and --fits-rect, which take four numbers; the two
        // click options take two.
        const std::vector<int> C = Coordinates(Option, Rest.ValueOf(Option), Option.endsWith("rect") ? 4 : 2);
        Step.Kind = TStep::Release;
        Step.Press = {C[0], C[1]};
        // A click is a drag released where it was pressed: "--click 7,9" gives (7,9) for both
        // points.
        Step.ReleasedAt = C.size() == 4 ? QPoint(C[2], C[3]) : Step.Press;
        // The numbers are stored as typed and only marked here. Counting rows from the bottom
        // needs the picture's height, so "--fits-click 1,1" leaves here as (1,1) with the mark
        // set.
        Step.Fits = Option.startsWith("--fits-");
        Steps.push_back(Step);
    } else if (Option == "--auto" || Option == "--stats") {
        Step.Kind = Option == "--auto" ? TStep::Auto : TStep::Statistics;
        Steps.push_back(Step);
    } else
        return false;
    return true;
}

// The name is matched and returned in lower case, so "PNG" is accepted and becomes "png".
QString OutputFormat(const QString &Text)
{
    const QString Name = Text.toLower();
    if (!FormatOfCliName(Name))
        throw UsageError(QStringLiteral("--format must be one of %1: %2").arg(CliNames().join(", "), Text)
                             .toStdString());
    return Name;
}

} // namespace

// The word alone is not enough: an option must follow it. "batch --out DIR" is the batch form,
// while "batch result.png" still treats a picture named batch.
bool IsBatch(const QStringList &Arguments)
{
    return Arguments.size() >= 2 && Arguments[0] == "batch" && Arguments[1].startsWith("--");
}

CliRequest ParseArguments(const QStringList &Arguments)
{
    // The count is tested first, which makes the two index accesses valid. No step is required
    // after the names.
    if (Arguments.size() < 2 || Arguments[0].startsWith("--") || Arguments[1].startsWith("--"))
        throw UsageError("INPUT and OUTPUT come first");
    CliRequest Request{Arguments[0], Arguments[1], {}};
    TSettings Settings;
    ArgumentCursor Rest(Arguments, 2);
    while (!Rest.AtEnd()) {
        const QString Option = Rest.Take();
        // TakeStep also consumes the option's value, so the next turn of the loop starts on an
        // option again.
        if (!TakeStep(Option, Rest, Settings, Request.Steps))
            throw UsageError(QStringLiteral("unknown option: %1").arg(Option).toStdString());
    }
    return Request;
}

// Expects the list without the leading word "batch": the cursor starts at index 0 and would take
// that word for the first input. A repeated --out, --format or --jobs replaces the earlier value.
BatchRequest ParseBatchArguments(const QStringList &Arguments)
{
    BatchRequest Request;
    TSettings Settings;
    ArgumentCursor Rest(Arguments, 0);
    // Ends at the first argument that is neither an option nor an option's value; the inputs begin
    // there.
    while (Rest.AtOption()) {
        const QString Option = Rest.Take();
        if (Option == "--out")
            Request.Folder = Rest.ValueOf(Option);
        else if (Option == "--format")
            Request.Format = OutputFormat(Rest.ValueOf(Option));
        else if (Option == "--jobs")
            Request.Jobs = Setting(Option, Rest.ValueOf(Option), 1, MaxJobs);
        else if (!TakeStep(Option, Rest, Settings, Request.Steps))
            throw UsageError(QStringLiteral("unknown option: %1").arg(Option).toStdString());
    }
    while (!Rest.AtEnd()) {
        const QString Input = Rest.Take();
        // A late option would otherwise be read as a file name, and its setting or step would be
        // lost without a word.
        if (Input.startsWith("--"))
            throw UsageError(QStringLiteral("options come before the inputs: %1").arg(Input).toStdString());
        Request.Inputs << Input;
    }
    // Tested after the loops, so it catches both a missing --out and one given an empty value.
    if (Request.Folder.isEmpty())
        throw UsageError("batch needs --out DIR");
    if (Request.Inputs.isEmpty())
        throw UsageError("batch needs at least one INPUT");
    return Request;
}
