// The treatments on numpy arrays: an array becomes the samples that a FITS file holding it
// would load, the command-line tool's own calls treat them, and the samples come back as an
// array of the same shape and type.

#include "Document.h"
#include "Errors.h"
#include "FitsCodec.h"
#include "StarsLayer.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QPoint>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace py = pybind11;
using namespace py::literals;

namespace {

// The argument errors of the tool's command line, for the keyword that stands for an option.
struct TArgumentError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A dtype no FITS file stores.
struct TTypeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

QString Shown(const py::handle &Object)
{
    return QString::fromStdString(py::repr(Object).cast<std::string>());
}

[[noreturn]] void Refuse(const QString &Message)
{
    throw TArgumentError(Message.toStdString());
}

// ---------------------------------------------------------------------------------------------
// Arrays and samples

// Samples are kept as the FITS file astropy writes from the array stores them: the unsigned
// types above a byte and the signed byte as the signed type of their size with BZERO at the
// sign bit's value, so that flipping that bit is the whole conversion; the others as they are.
// Physical values are the array's own, each way.
template <typename Value>
struct TStoredAs
{
    using Type = Value;
};
template <>
struct TStoredAs<std::int8_t>
{
    using Type = quint8;
};
template <>
struct TStoredAs<std::uint16_t>
{
    using Type = qint16;
};
template <>
struct TStoredAs<std::uint32_t>
{
    using Type = qint32;
};
template <>
struct TStoredAs<std::int64_t>
{
    using Type = qint64;
};
template <>
struct TStoredAs<std::uint64_t>
{
    using Type = qint64;
};

template <typename Value>
struct TKept
{
    using Stored = typename TStoredAs<Value>::Type;
    static constexpr bool Offset =
        std::is_integral_v<Value> && (sizeof(Value) == 1 ? std::is_signed_v<Value> : std::is_unsigned_v<Value>);
    using Bits = std::make_unsigned_t<std::conditional_t<std::is_integral_v<Value>, Value, int>>;
    static constexpr Bits SignBit = Bits(Bits(1) << (8 * sizeof(Bits) - 1));

    static Extended Zero()
    {
        if constexpr (Offset)
            return std::is_signed_v<Value> ? -Extended(SignBit) : Extended(SignBit);
        else
            return 0;
    }
    static Stored StoredOf(Value Sample)
    {
        if constexpr (Offset)
            return Stored(Bits(Bits(Sample) ^ SignBit));
        else
            return Stored(Sample);
    }
    static Value ValueOf(Stored Sample)
    {
        if constexpr (Offset)
            return Value(Bits(Bits(Sample) ^ SignBit));
        else
            return Value(Sample);
    }
};

// Run(Value()) with the C++ type of Type's samples.
template <typename Visit>
auto WithValueType(const py::dtype &Type, Visit &&Run)
{
    const py::ssize_t Size = Type.itemsize();
    switch (Type.kind()) {
    case 'u':
        if (Size == 1) return Run(std::uint8_t());
        if (Size == 2) return Run(std::uint16_t());
        if (Size == 4) return Run(std::uint32_t());
        if (Size == 8) return Run(std::uint64_t());
        break;
    case 'i':
        if (Size == 1) return Run(std::int8_t());
        if (Size == 2) return Run(std::int16_t());
        if (Size == 4) return Run(std::int32_t());
        if (Size == 8) return Run(std::int64_t());
        break;
    case 'f':
        if (Size == 4) return Run(float());
        if (Size == 8) return Run(double());
        break;
    }
    throw TTypeError(QStringLiteral("expected integers or floats of 1 to 8 bytes, got dtype %1")
                         .arg(QString::fromStdString(py::str(py::handle(Type)).cast<std::string>()))
                         .toStdString());
}

// An array seen as FITS planes: Planes is a view (N, H, W) of it, row 0 the FITS file's first
// row. A colour picture's three planes are all treated; of any other stack, the first alone.
struct TPlanes
{
    py::array Planes;
    int Channels = 1;
    int Width() const { return int(Planes.shape(2)); }
    int Height() const { return int(Planes.shape(1)); }
};

QString ShapeOf(const py::array &Data)
{
    return Shown(Data.attr("shape"));
}

// The shapes help() lists, and nothing else: an array of another rank, an empty one, and an
// (H, W, 4) array (a picture with its alpha, not a stack of planes four columns wide).
TPlanes PlanesOf(const py::array &Data)
{
    const py::ssize_t Rank = Data.ndim();
    if (Rank < 2 || Rank > 3)
        Refuse(QStringLiteral("expected a 2-D array (H, W), a colour array (3, H, W) or (H, W, 3), or a stack "
                              "(N, H, W), got shape %1").arg(ShapeOf(Data)));
    if (Data.size() == 0)
        Refuse(QStringLiteral("expected an array with samples, got shape %1").arg(ShapeOf(Data)));
    if (Rank == 3 && Data.shape(2) == 4 && Data.shape(0) > 4)
        Refuse(QStringLiteral("expected a colour array (H, W, 3), got shape %1: leave its alpha out, data[..., :3]")
                   .arg(ShapeOf(Data)));
    const bool ChannelsLast = Rank == 3 && Data.shape(0) != 3 && Data.shape(2) == 3;
    const py::ssize_t Width = ChannelsLast ? Data.shape(1) : Data.shape(Rank - 1);
    const py::ssize_t Height = ChannelsLast ? Data.shape(0) : Data.shape(Rank - 2);
    WithValueType(Data.dtype(), [](auto) {});
    if (Width > MaxPicturePixels || Height > MaxPicturePixels || Width * Height > MaxPicturePixels)
        Refuse(QStringLiteral("expected at most %1 pixels a plane, got shape %2").arg(MaxPicturePixels).arg(ShapeOf(Data)));
    const py::module_ NumPy = py::module_::import("numpy");
    if (ChannelsLast)
        return {NumPy.attr("moveaxis")(Data, 2, 0), 3};
    return {Data.attr("reshape")(-1, Height, Width), Rank == 3 && Data.shape(0) == 3 ? 3 : 1};
}

// The samples of the planes treated, rows turned over: the picture's rows run from the top, and
// the array's first row is its bottom one.
template <typename Value>
std::unique_ptr<TDeepLayer> LayerOf(const TPlanes &Shape)
{
    using Kept = TKept<Value>;
    const py::array_t<Value, py::array::forcecast> Typed(Shape.Planes);
    const auto View = Typed.template unchecked<3>();
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = Shape.Width();
    Layer->Height = Shape.Height();
    Layer->Channels = Shape.Channels;
    Layer->Rule.Zero = Kept::Zero();
    Layer->FromFits = true;
    TSampleVector<typename Kept::Stored> Samples(std::size_t(Layer->Channels) * std::size_t(Layer->Width)
                                                 * std::size_t(Layer->Height));
    for (int Channel = 0; Channel < Layer->Channels; ++Channel)
        for (int Y = 0; Y < Layer->Height; ++Y)
            for (int X = 0; X < Layer->Width; ++X)
                Samples[Layer->IndexOf(Channel, X, Layer->Height - 1 - Y)] = Kept::StoredOf(View(Channel, Y, X));
    Layer->Samples = std::move(Samples);
    return Layer;
}

template <typename Value>
void PutLayer(const TDeepLayer &Layer, py::array &Planes)
{
    using Kept = TKept<Value>;
    auto Typed = py::reinterpret_borrow<py::array_t<Value>>(Planes);
    auto View = Typed.template mutable_unchecked<3>();
    const auto &Samples = std::get<TSampleVector<typename Kept::Stored>>(Layer.Samples);
    const py::gil_scoped_release Free;
    for (int Channel = 0; Channel < Layer.Channels; ++Channel)
        for (int Y = 0; Y < Layer.Height; ++Y)
            for (int X = 0; X < Layer.Width; ++X)
                View(Channel, Y, X) = Kept::ValueOf(Samples[Layer.IndexOf(Channel, X, Layer.Height - 1 - Y)]);
}

// Data with the treated planes' samples in place of its own, as a new array of its shape and
// type; the planes not treated come back as they were.
py::array ArrayOf(const py::array &Data, const TDeepLayer &Layer)
{
    const auto Native = py::reinterpret_borrow<py::dtype>(Data.dtype().attr("newbyteorder")("="));
    py::array Result = py::module_::import("numpy").attr("array")(Data, "dtype"_a = Native, "order"_a = "C");
    TPlanes Shape = PlanesOf(Result);
    WithValueType(Native, [&](auto Type) { PutLayer<decltype(Type)>(Layer, Shape.Planes); });
    return Result.attr("astype")(Data.dtype(), "copy"_a = false);
}

// ---------------------------------------------------------------------------------------------
// Settings and steps, checked as the tool's command line checks its options

int Setting(const char *Name, int Value, const TSettingLimits &Limits)
{
    if (Value < Limits.Lowest || Value > Limits.Highest)
        Refuse(QStringLiteral("%1 must lie in %2..%3: %4").arg(Name).arg(Limits.Lowest).arg(Limits.Highest).arg(Value));
    return Value;
}

double Threshold(double Detect)
{
    if (!(Detect >= DetectLimits.Lowest && Detect <= DetectLimits.Highest))
        Refuse(QStringLiteral("detect must be a number in %1..%2: %3").arg(DetectLimits.Lowest).arg(DetectLimits.Highest).arg(Detect));
    return Detect;
}

TTarget TargetOf(const std::string &Text)
{
    if (const std::optional<TTarget> Target = TargetNamed(QString::fromStdString(Text)))
        return *Target;
    Refuse(QStringLiteral("target must be dark, bright or stars: %1").arg(QString::fromStdString(Text)));
}

// A step's tuple as a kind and its whole numbers, taken in 64 bits: any whole number Python
// hands over, to 2^63, is placed, and one past the int range is off the picture all the same.
struct TGivenStep
{
    std::string Kind;
    std::vector<long long> Numbers;
};

// ("click", x, y), ("rect", x1, y1, x2, y2) or ("auto",), its count of numbers checked.
TGivenStep GivenStepOf(const py::handle &Given)
{
    const py::tuple Step = py::tuple(py::sequence(py::reinterpret_borrow<py::object>(Given)));
    const std::string Kind = Step.empty() ? std::string() : py::str(Step[0]).cast<std::string>();
    const int Count = Kind == "rect" ? 4 : Kind == "click" ? 2 : 0;
    if (Kind != "rect" && Kind != "click" && Kind != "auto")
        Refuse(QStringLiteral("unknown step: %1").arg(Shown(Given)));
    if (py::ssize_t(Step.size()) != Count + 1)
        Refuse(QStringLiteral("%1 takes %2 coordinates: %3").arg(QString::fromStdString(Kind)).arg(Count).arg(Shown(Given)));
    TGivenStep Taken{Kind, {}};
    for (int K = 1; K <= Count; ++K)
        try {
            Taken.Numbers.push_back(Step[K].cast<long long>());
        } catch (const py::cast_error &) {
            Refuse(QStringLiteral("%1: not a whole number: %2").arg(QString::fromStdString(Kind), Shown(Step[K])));
        }
    return Taken;
}

// The step a tuple stands for, x the column and y the array's row; the press must lie on the
// picture.
TStep StepOf(const py::handle &Given, int Width, int Height, const TSettings &Settings)
{
    const TGivenStep Taken = GivenStepOf(Given);
    if (Taken.Kind == "auto")
        return AutoStep(Settings);
    std::vector<long long> C = Taken.Numbers;
    if (C.size() == 2)
        C.insert(C.end(), {C[0], C[1]});
    if (C[0] < 0 || C[0] >= Width || C[1] < 0 || C[1] >= Height)
        Refuse(QStringLiteral("the press point %1,%2 lies off the %3 x %4 picture").arg(C[0]).arg(C[1]).arg(Width).arg(Height));
    const auto Counted = [](long long Coordinate) { return int(std::clamp<long long>(Coordinate, INT_MIN, INT_MAX)); };
    // The array's row 0 is the picture's bottom row; a release may lie anywhere.
    const auto Row = [&](long long Y) { return Counted(Y < LLONG_MIN + Height ? LLONG_MAX : Height - 1 - Y); };
    return ReleaseStep(QPoint(Counted(C[0]), Row(C[1])), QPoint(Counted(C[2]), Row(C[3])), Settings);
}

// A dark or bright box too large for the memory left is a ValueError saying so, as its other
// refusals are; anything else short of memory is Python's MemoryError.
void RunStep(TDocument &Document, const TStep &Step)
{
    try {
        Document.Run(Step);
    } catch (const std::bad_alloc &Error) {
        if (Step.Settings.Options.Target == TTarget::Stars)
            throw;
        throw QuivanError(FailureText(Error));
    }
}

// ---------------------------------------------------------------------------------------------
// The functions

// Whatever numpy takes for an array (a list, None...): its rank or its type refuses it later.
// A masked array with samples masked is refused: numpy would hand over its data with the mask
// dropped, the masked samples treated as if they were there.
py::array AsArray(const py::object &Given)
{
    const py::module_ NumPy = py::module_::import("numpy");
    if (NumPy.attr("ma").attr("is_masked")(Given).cast<bool>())
        throw TTypeError("a masked array: fill its masked samples first, as data.filled(np.nan) does");
    return NumPy.attr("asarray")(Given);
}

// Data as the document its FITS file would load, handed to Work once the interpreter lock is
// let go: the array's samples are copied first, the one copy the treatment needs. Steps that
// read the samples alone (whole stars' Auto, the catalogue, the mask) get them with neither a
// frame nor a picture shown beside them.
// Said in the array's words before the document would say it in a file's.
void RefuseWithoutValues(const py::array &Data, const TPlanes &Shape)
{
    const py::object Planes = Shape.Planes[py::slice(0, Shape.Channels, 1)];
    if (Data.dtype().kind() == 'f' && !py::module_::import("numpy").attr("isfinite")(Planes).attr("any")().cast<bool>())
        Refuse(QStringLiteral("expected a sample with a value, got only NaN and infinities"));
}

template <typename Work>
void WithDocument(const py::array &Data, bool SamplesAlone, Work &&Run)
{
    const TPlanes Shape = PlanesOf(Data);
    RefuseWithoutValues(Data, Shape);
    std::unique_ptr<TDeepLayer> Layer =
        WithValueType(Data.dtype(), [&](auto Type) { return LayerOf<decltype(Type)>(Shape); });
    const py::gil_scoped_release Free;
    TDocument Document;
    if (SamplesAlone)
        Document.LoadLayerAlone(std::move(Layer));
    else
        Document.LoadLayer(std::move(Layer));
    Run(Document);
}

TSettings SettingsOf(int Sensitivity, int Radius, int Factor, const std::string &Target, int Strength, double Detect)
{
    TSettings Settings{Setting("sensitivity", Sensitivity, SensitivityLimits), Setting("radius", Radius, RadiusLimits),
                       Setting("factor", Factor, FactorLimits), {}};
    Settings.Options = {TargetOf(Target), Setting("strength", Strength, StrengthLimits)};
    Settings.Stars.Detect = Threshold(Detect);
    return Settings;
}

// What steps leave of the treated planes, and the stars layer of what they took out when asked.
struct TStepsDone
{
    TDeepLayer Samples;
    PictureHolder Layer;
};

TStepsDone RunSteps(const py::array &Data, const std::vector<TStep> &Taken, bool WithLayer)
{
    const bool SamplesAlone = std::all_of(Taken.begin(), Taken.end(), ReadsSamplesAlone);
    TStepsDone Done;
    WithDocument(Data, SamplesAlone, [&](TDocument &Document) {
        if (WithLayer)
            Document.KeepAsLoaded();
        for (const TStep &Step : Taken)
            RunStep(Document, Step);
        if (WithLayer)
            Done.Layer = StarsLayer(Document.Loaded(), Document.Picture());
        // The samples alone leave the document; its frame and picture go before the result comes.
        Done.Samples = std::move(*Document.Picture().EditDeep());
    });
    return Done;
}

py::array Treated(const py::object &Given, const py::iterable &Steps, int Sensitivity, int Radius, int Factor,
                const std::string &Target, int Strength, double Detect)
{
    const py::array Data = AsArray(Given);
    const TSettings Settings = SettingsOf(Sensitivity, Radius, Factor, Target, Strength, Detect);
    const TPlanes Shape = PlanesOf(Data);
    std::vector<TStep> Taken;
    for (const py::handle Step : Steps)
        Taken.push_back(StepOf(Step, Shape.Width(), Shape.Height(), Settings));
    return ArrayOf(Data, RunSteps(Data, Taken, false).Samples);
}

// A linear picture's stars layer is the difference, reals: an array of data's shape, its planes
// not treated holding nothing taken out.
py::array StarsArray(const py::array &Data, const TDeepLayer &Layer)
{
    const bool Single = std::holds_alternative<TSampleVector<float>>(Layer.Samples);
    py::array Result = py::module_::import("numpy").attr("zeros")(Data.attr("shape"), "dtype"_a = Single ? "float32" : "float64");
    TPlanes Shape = PlanesOf(Result);
    if (Single)
        PutLayer<float>(Layer, Shape.Planes);
    else
        PutLayer<double>(Layer, Shape.Planes);
    return Result;
}

py::object ReducedStars(const py::object &Given, int Strength, double Detect, bool WithLayer)
{
    const py::array Data = AsArray(Given);
    const TSettings Defaults;
    const TSettings Settings = SettingsOf(Defaults.Sensitivity, Defaults.Radius, Defaults.Factor, "stars", Strength, Detect);
    const TStepsDone Done = RunSteps(Data, {AutoStep(Settings)}, WithLayer);
    py::array Starless = ArrayOf(Data, Done.Samples);
    if (!WithLayer)
        return Starless;
    return py::make_tuple(Starless, StarsArray(Data, *Done.Layer.Deep()));
}

// 0 to 2 times the stars, in the whole % the tool's --stars-share takes.
int ShareOf(double Share)
{
    const double Lowest = StarsShareLimits.Lowest / 100.0, Highest = StarsShareLimits.Highest / 100.0;
    if (!(Share >= Lowest && Share <= Highest))
        Refuse(QStringLiteral("share must be a number in %1..%2: %3").arg(Lowest).arg(Highest).arg(Share));
    return int(RoundHalfEven(Extended(Share) * 100));
}

py::array StarsAdded(const py::object &Given, const py::object &GivenStars, double Share)
{
    const int Percent = ShareOf(Share);
    const py::array Data = AsArray(Given), Stars = AsArray(GivenStars);
    if (!Data.attr("shape").equal(Stars.attr("shape")))
        Refuse(QStringLiteral("expected stars of data's shape %1, got shape %2").arg(ShapeOf(Data), ShapeOf(Stars)));
    const TPlanes StarPlanes = PlanesOf(Stars);
    PictureHolder Layer;
    Layer.SetDeep(WithValueType(Stars.dtype(), [&](auto Type) { return LayerOf<decltype(Type)>(StarPlanes); }));
    const TStep Step = AddStarsStep(std::move(Layer), Percent, QStringLiteral("an array"));
    TDeepLayer Samples;
    WithDocument(Data, true, [&](TDocument &Document) {
        Document.Run(Step);
        Samples = std::move(*Document.Picture().EditDeep());
    });
    return ArrayOf(Data, Samples);
}

// The columns of the catalogue, as quivan-cli's .csv names them.
py::list CatalogueFields()
{
    py::list Fields;
    for (const char *Name : {"x", "y", "flux", "fwhm", "peak"})
        Fields.append(py::make_tuple(Name, "f8"));
    Fields.append(py::make_tuple("saturated", "?"));
    for (const char *Name : {"sky", "roundness"})
        Fields.append(py::make_tuple(Name, "f8"));
    Fields.append(py::make_tuple("star", "?"));
    Fields.append(py::make_tuple("radius", "f8"));
    return Fields;
}

// A row a source, in the array's coordinates.
py::array CatalogueRows(const TStarCatalogue &Catalogue)
{
    const py::ssize_t Count = py::ssize_t(Catalogue.Stars.size());
    py::array Result = py::module_::import("numpy").attr("zeros")(Count, "dtype"_a = CatalogueFields());
    const auto Column = [&](const char *Name, auto Of) {
        using Cell = decltype(Of(Catalogue.Stars[0]));
        py::array_t<Cell> Values(Count);
        auto View = Values.template mutable_unchecked<1>();
        for (py::ssize_t K = 0; K < Count; ++K)
            View(K) = Of(Catalogue.Stars[std::size_t(K)]);
        Result[py::str(Name)] = Values;
    };
    Column("x", [](const TStar &Star) { return Star.X; });
    // The array's row 0 is the picture's bottom row.
    Column("y", [&](const TStar &Star) { return Catalogue.Height - 1 - Star.Y; });
    Column("flux", [](const TStar &Star) { return Star.Flux; });
    Column("fwhm", [](const TStar &Star) { return Star.Fwhm; });
    Column("peak", [](const TStar &Star) { return Star.Peak; });
    Column("saturated", [](const TStar &Star) { return Star.Saturated; });
    Column("sky", [](const TStar &Star) { return Star.Sky; });
    Column("roundness", [](const TStar &Star) { return Star.Roundness; });
    Column("star", [](const TStar &Star) { return Star.IsStar; });
    Column("radius", [](const TStar &Star) { return Star.Reach; });
    return Result;
}

py::array CatalogueArray(const py::object &Data, double Detect)
{
    Threshold(Detect);
    TStarCatalogue Catalogue;
    WithDocument(AsArray(Data), true, [&](TDocument &Document) { Catalogue = Document.Stars(Detect); });
    return CatalogueRows(Catalogue);
}

py::array StarMaskOf(const py::object &Data, double Detect)
{
    Threshold(Detect);
    const py::array Array = AsArray(Data);
    const TPlanes Shape = PlanesOf(Array);
    std::vector<float> Mask;
    WithDocument(Array, true, [&](TDocument &Document) { Mask = Document.Mask(Detect); });
    const int Width = Shape.Width(), Height = Shape.Height();
    py::array_t<float> Result({py::ssize_t(Height), py::ssize_t(Width)});
    auto View = Result.mutable_unchecked<2>();
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            View(Height - 1 - Y, X) = Mask[std::size_t(Y) * std::size_t(Width) + std::size_t(X)];
    return Result;
}

// Each error as the Python exception help() names for it.
void RegisterErrors()
{
    py::register_exception_translator([](std::exception_ptr Thrown) {
        try {
            if (Thrown)
                std::rethrow_exception(Thrown);
        } catch (const TTypeError &Error) {
            PyErr_SetString(PyExc_TypeError, Error.what());
        } catch (const TArgumentError &Error) {
            PyErr_SetString(PyExc_ValueError, Error.what());
        } catch (const QuivanError &Error) {
            PyErr_SetString(PyExc_ValueError, Error.what());
        }
    });
}

} // namespace

PYBIND11_MODULE(quivan, Module)
{
    Module.doc() = R"(Quivan's star treatments on numpy arrays, for notebooks and reduction pipelines.

Each function takes the data of a FITS image as astropy gives it (fits.getdata, HDU.data): a 2-D
grey picture (H, W); a colour one as a FITS cube (3, H, W) or as (H, W, 3); any other stack
(N, H, W) has its first plane treated and the others returned as they were, as quivan-cli does
with such a file. Any other shape is refused (an (H, W, 4) picture with its alpha among them:
pass data[..., :3]), as are empty arrays, masked arrays with masked samples (fill them first,
data.filled(np.nan)) and arrays with no finite sample. Values are physical (astropy has applied BZERO and BSCALE); NaN and infinite
samples count as missing, as BLANK samples do in a file. Integer and float dtypes of 1 to 8
bytes are taken; each is kept as the FITS file astropy writes from it stores it (uint16 as BITPIX
16 with BZERO 32768, and so on), and treated exactly as quivan-cli treats that file; int16
stays signed, where quivan-cli reads a BITPIX 16 file without BZERO as counts 0..65535 (the
same for values from 0 up).

Coordinates are the array's, as Python's photometry packages give them: 0-based, x the column
(the last axis), y the row (data[y, x]), row 0 the FITS file's first row.

Nothing is changed in place: a treatment returns a new array of the input's shape and dtype. The
work runs without the interpreter lock. An array of a shape or dtype not taken raises ValueError
or TypeError saying what was expected and what it got; a bad setting or step raises ValueError
with quivan-cli's message for its option.

    from astropy.io import fits
    import quivan
    with fits.open("m13.fits") as hdus:
        hdus[0].data = quivan.reduce_stars(hdus[0].data, strength=80)
        hdus.writeto("m13-reduced.fits")
)";

    RegisterErrors();

    const TSettings Defaults;
    Module.def("find_stars", &CatalogueArray, "data"_a, "detect"_a = Defaults.Stars.Detect,
               R"(The sources standing more than `detect` noise units (1 to 1000) above the local sky.

Returns a numpy structured array (astropy.table.Table(stars) makes a table of it, pandas'
DataFrame(stars) a frame), one row a source, with the columns of quivan-cli's catalogue:
  x, y       float64, pixels: the centre, 0-based, x the column and y the row of `data`, so
             data[round(y), round(x)] is the centre pixel (quivan-cli's .csv gives x + 1, y + 1)
  flux       float64, data units x pixels: the fitted light above the sky
  fwhm       float64, pixels
  peak       float64, data units: the fitted height above the sky
  saturated  bool: the star reached the data's largest value
  sky        float64, data units: the sky under the centre
  roundness  float64, 0 to 1: narrowest over widest FWHM
  star       bool: False for a source that is no star (a galaxy, a knot of nebula), which the
             treatments leave alone
  radius     float64, pixels: how far the star's light reaches, halo and all, before it meets
             a quarter of the noise; measured on the star for one 50 noise units high or more
Data units are the array's physical values; a colour picture is searched on the mean of its
channels.)");

    Module.def("reduce_stars", &ReducedStars, "data"_a, "strength"_a = Defaults.Options.Strength,
               "detect"_a = Defaults.Stars.Detect, "layer"_a = false,
               R"(A new array, `data`'s shape and dtype, with `strength` % (1 to 100) of every star's light taken out.

At 100 the stars are gone and their sky and noise left; below, a narrower star of the same
peak stays at the same place. Outside the stars' footprints nothing changes. The same as
quivan-cli's `--target stars --strength S --detect D --auto`.

With layer=True, a tuple (starless, stars): stars is what was taken out, data - starless, of
`data`'s shape, as quivan-cli's `--stars-layer` writes it for a FITS file: float32 for integers
of up to 16 bits, float64 otherwise, NaN where `data` has no value. starless + stars is `data`
exactly for samples of up to 32 bits and float32; add_stars(starless, stars) gives `data` back.)");

    Module.def("add_stars", &StarsAdded, "data"_a, "stars"_a, "share"_a = StarsShareLimits.Start / 100.0,
               R"(A new array, `data`'s shape and dtype, with `share` (0 to 2) times the stars layer `stars` added.

`stars` is a layer of `data`'s shape, as reduce_stars(..., layer=True) gives it, of any dtype
taken. share is rounded to a whole %, as quivan-cli's `--stars-share` takes it; at 1 the layer
put back onto the starless array it came with gives the original data, sample for sample.
A NaN sample of `data` stays NaN, and a NaN of `stars` leaves `data`'s sample as it was. The
same as quivan-cli's `--stars-share K --add-stars FILE` on a FITS file.)");

    Module.def("treat", &Treated, "data"_a, "steps"_a, "sensitivity"_a = Defaults.Sensitivity,
               "radius"_a = Defaults.Radius, "factor"_a = Defaults.Factor, "target"_a = "dark",
               "strength"_a = Defaults.Options.Strength, "detect"_a = Defaults.Stars.Detect,
               R"(A new array, `data`'s shape and dtype, after the steps, one after the other.

steps: a sequence of ("click", x, y), ("rect", x1, y1, x2, y2) (a drag pressed at x1, y1 and
released at x2, y2) and ("auto",) (the automatic scan), in the array's coordinates (x the column,
y the row); every press must lie on the picture. The settings hold for every step, with
quivan-cli's ranges and defaults: sensitivity 1..50, radius 1..15, factor 1..10, target "dark"
(the darkest pixels of each box rebuilt from their surroundings), "bright" (the brightest) or
"stars" (whole stars), strength 1..100, detect 1..1000 (for target "stars"). Every decision is
taken from `data` as given, as quivan-cli takes them from the file it loaded.)");

    Module.def("star_mask", &StarMaskOf, "data"_a, "detect"_a = Defaults.Stars.Detect,
               R"(Each star's footprint as the treatment weighs it, 0 to 1: a float32 array (H, W) of `data`'s rows and columns.)");
}
