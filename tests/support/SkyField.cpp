#include "SkyField.h"

#include "Maths.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double SkyLevel = 1000;
constexpr double SkyNoise = 10;
constexpr double Saturation = 65535;

// Uniform numbers in [0, 1), one after another, from a hash of a stream and a count: nothing
// of the standard library's generators, whose sequences differ from one library to another.
// Each draw is its own statement: the order of a call's arguments is the compiler's choice.
class TDraw
{
public:
    explicit TDraw(quint32 Stream) : FStream(Mix(Stream * 0x9E3779B9u + 0x7F4A7C15u)) {}
    double Uniform() { return Mix(Mix(++FCount) + FStream) / 4294967296.0; }
    double Uniform(double Low, double High) { return Low + (High - Low) * Uniform(); }

private:
    quint32 FStream;
    quint32 FCount = 0;
};

double UniformOf(quint32 Key)
{
    return Mix(Key) / 4294967296.0;
}

// Near-normal: the sum of twelve uniforms less six.
double GaussianOf(quint32 Key)
{
    const quint32 Base = Mix(Key);
    double Sum = -6;
    for (quint32 I = 0; I < 12; ++I)
        Sum += UniformOf(Base + I);
    return Sum;
}

double Gauss(double Z)
{
    return StarMaths::Exp(-0.5 * Z * Z);
}

struct TDrawnStar
{
    double X = 0, Y = 0;
    double Fwhm = 3, Beta = 3;
    double Peak = 0;   // ADU, of the profile before it is spread over its pixels
    double Ellipticity = 0;
    double Angle = 0;  // of the long axis, in turns
};

double AlphaOf(double Fwhm, double Beta)
{
    return Fwhm / (2 * std::sqrt(StarMaths::Exp(StarMaths::Ln2 / Beta) - 1));
}

// Where a star of that height (noise units) falls to a hundredth of the noise.
int ReachOf(double Fwhm, double Beta, double Height)
{
    const double Alpha = AlphaOf(Fwhm, Beta);
    return int(std::min(200.0, 4 + Alpha * std::sqrt(StarMaths::Pow(100 * Height, 1 / Beta) - 1)));
}

// The star's light in each pixel within Reach of it, added to every plane with that plane's
// tint. Near the core the pixel is integrated over a 5 x 5 grid of points: a star samples its
// pixels' areas, not their centres; farther out the profile is flat enough for one point.
void DrawMoffat(std::vector<double> &Planes, int Side, int Channels, const TDrawnStar &S, int Reach,
                const double *Tint)
{
    const double Alpha = AlphaOf(S.Fwhm, S.Beta);
    const double Cos = Turn(S.Angle), Sin = Turn(S.Angle - 0.25);
    const double Stretch = 1 / (1 - S.Ellipticity);
    const double Fine = 2 * S.Fwhm + 2;
    const auto Profile = [&](double DX, double DY) {
        const double U = DX * Cos + DY * Sin, V = (-DX * Sin + DY * Cos) * Stretch;
        return StarMaths::Pow(1 + (U * U + V * V) / (Alpha * Alpha), -S.Beta);
    };
    const std::size_t Plane = std::size_t(Side) * std::size_t(Side);
    for (int Y = std::max(0, int(S.Y) - Reach); Y <= std::min(Side - 1, int(S.Y) + Reach); ++Y)
        for (int X = std::max(0, int(S.X) - Reach); X <= std::min(Side - 1, int(S.X) + Reach); ++X) {
            const double DX = X - S.X, DY = Y - S.Y;
            double Mean = 0;
            if (DX * DX + DY * DY < Fine * Fine) {
                for (int J = 0; J < 5; ++J)
                    for (int I = 0; I < 5; ++I)
                        Mean += Profile(DX + (I + 0.5) / 5 - 0.5, DY + (J + 0.5) / 5 - 0.5);
                Mean /= 25;
            } else {
                Mean = Profile(DX, DY);
            }
            for (int C = 0; C < Channels; ++C)
                Planes[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(Side) + std::size_t(X)] +=
                    S.Peak * Mean * Tint[C];
        }
}

// Most stars faint, a few bright: 5 to 2000 noise units, about half under 10.
double DrawHeight(TDraw &Draw)
{
    if (Draw.Uniform() < 0.67) {
        const double U = 1 - Draw.Uniform();
        return std::min(2000.0, 5 * StarMaths::Pow(U, -1.6));
    }
    return Draw.Uniform(5, 10);
}

// A field star at a place: FWHM 2.5 to 4, its own exponent 2 to 4.
TDrawnStar DrawStar(TDraw &Draw, double X, double Y, double Height, bool Elongated)
{
    TDrawnStar S;
    S.X = X;
    S.Y = Y;
    S.Fwhm = Draw.Uniform(2.5, 4.0);
    S.Beta = Draw.Uniform(2.0, 4.0);
    S.Peak = Height * SkyNoise;
    if (Elongated) {
        S.Ellipticity = Draw.Uniform(0, 0.15);
        S.Angle = Draw.Uniform(0, 0.5);
    }
    return S;
}

// Turbulent cloud, 0 to 1: octaves of value noise (hashed values on a lattice, smoothly
// interpolated), each octave's amplitude falling as the 0.6th power of its frequency, as a
// spectrum whose power falls as its 3.2nd does.
std::vector<double> Cloud(int Side, quint32 Key)
{
    std::vector<double> Field(std::size_t(Side) * std::size_t(Side));
    int Octave = 0;
    for (int Period = Side / 2; Period >= 2; Period /= 2, ++Octave) {
        const double Amplitude = StarMaths::Pow(Period, 0.6);
        const quint32 OctaveKey = Mix(Key + quint32(Octave) * 0x51ED27u);
        const auto Lattice = [&](int I, int J) {
            return 2 * UniformOf(OctaveKey ^ Mix(quint32(I) * 0x3504F333u + quint32(J))) - 1;
        };
        const auto Fade = [](double T) { return T * T * T * (T * (6 * T - 15) + 10); };
        for (int Y = 0; Y < Side; ++Y) {
            const int J = Y / Period;
            const double FY = Fade(double(Y % Period) / Period);
            for (int X = 0; X < Side; ++X) {
                const int I = X / Period;
                const double FX = Fade(double(X % Period) / Period);
                const double Top = Lattice(I, J) + (Lattice(I + 1, J) - Lattice(I, J)) * FX;
                const double Bottom = Lattice(I, J + 1) + (Lattice(I + 1, J + 1) - Lattice(I, J + 1)) * FX;
                Field[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] += Amplitude * (Top + (Bottom - Top) * FY);
            }
        }
    }
    const auto [Low, High] = std::minmax_element(Field.begin(), Field.end());
    const double Bottom = *Low, Range = *High - *Low;
    for (double &V : Field)
        V = (V - Bottom) / Range;
    return Field;
}

// Thin bright threads along gently curved lines, 1 to 5 pixels wide, 40 to 200 ADU.
void AddFilaments(std::vector<double> &Field, int Side, TDraw &Draw, int Count)
{
    for (int K = 0; K < Count; ++K) {
        const double X0 = Draw.Uniform(0, Side), Y0 = Draw.Uniform(0, Side);
        const double Angle = Draw.Uniform(0, 0.5);
        const double Bend = Draw.Uniform(-2e-3, 2e-3);
        const double Width = Draw.Uniform(1, 5);
        const double Height = Draw.Uniform(40, 200);
        const double Length = Draw.Uniform(Side / 6.0, Side / 2.0);
        const double Cos = Turn(Angle), Sin = Turn(Angle - 0.25), Sigma = Width / 2.355;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                const double U = (X - X0) * Cos + (Y - Y0) * Sin;
                const double V = -(X - X0) * Sin + (Y - Y0) * Cos - Bend * U * U;
                if (std::fabs(U) < Length && std::fabs(V) < 8 * Sigma)
                    Field[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] += Height * Gauss(V / Sigma);
            }
    }
}

// Sharp-edged steps of 150 to 400 ADU rising over 0.6 pixels along gently curved edges; Near
// marks the pixels within a sixteenth of the side of an edge.
void AddFronts(std::vector<double> &Field, std::vector<char> &Near, int Side, TDraw &Draw, int Count)
{
    for (int K = 0; K < Count; ++K) {
        const double X0 = Draw.Uniform(Side / 4.0, 3 * Side / 4.0), Y0 = Draw.Uniform(Side / 4.0, 3 * Side / 4.0);
        const double Angle = Draw.Uniform();
        const double Step = Draw.Uniform(150, 400);
        const double Cos = Turn(Angle), Sin = Turn(Angle - 0.25);
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                const double D = (X - X0) * Cos + (Y - Y0) * Sin + 0.002 * (Y - Y0) * (Y - Y0) * Sin;
                const std::size_t At = std::size_t(Y) * std::size_t(Side) + std::size_t(X);
                Field[At] += Step / (1 + StarMaths::Exp(std::clamp(-D / 0.15, -50.0, 50.0)));
                Near[At] |= std::fabs(D) < Side / 16.0;
            }
    }
}

// A bright star's halo (FWHM 25 px, its height 0.15 % of the core's, and a wider wing) and four
// spikes 600 pixels long.
void AddHaloAndSpikes(std::vector<double> &Field, int Side, TDraw &Draw, double X0, double Y0, double Flux)
{
    const double CorePeak = Flux / (2 * 3.14159265358979323846 * (3.0 / 2.355) * (3.0 / 2.355));
    const double Angle = Draw.Uniform(0, 0.25);
    double Cos[4], Sin[4];
    for (int K = 0; K < 4; ++K) {
        Cos[K] = Turn(Angle + 0.25 * K);
        Sin[K] = Turn(Angle + 0.25 * K - 0.25);
    }
    for (int Y = 0; Y < Side; ++Y)
        for (int X = 0; X < Side; ++X) {
            const double DX = X - X0, DY = Y - Y0, R2 = DX * DX + DY * DY;
            const double Wing = 1 + R2 / (30.0 * 30.0);
            double Light = 0.0015 * CorePeak * StarMaths::Exp(-0.5 * R2 / ((25 / 2.355) * (25 / 2.355))) +
                           0.0004 * CorePeak / (Wing * std::sqrt(Wing));
            for (int K = 0; K < 4; ++K) {
                const double Along = DX * Cos[K] + DY * Sin[K], Across = -DX * Sin[K] + DY * Cos[K];
                if (Along > 0 && Along < 600 && std::fabs(Across) < 8)
                    Light += Gauss(Across / 0.8) * 0.002 * CorePeak * StarMaths::Exp(-Along / 150);
            }
            Field[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] += Light;
        }
}

// The midtones stretch people apply: a black point, then x(m-1)/((2m-1)x-m), 0 to 1.
double Stretched(double Value)
{
    const double Black = SkyLevel - 3 * SkyNoise, Midtone = 0.15;
    const double X = std::clamp((Value - Black) / (Saturation - Black), 0.0, 1.0);
    return (Midtone - 1) * X / ((2 * Midtone - 1) * X - Midtone);
}

// The photon noise of each sample of a signal, at the fields' gain.
std::vector<double> NoiseOf(const std::vector<double> &Signal)
{
    std::vector<double> Noise(Signal.size());
    for (std::size_t At = 0; At < Signal.size(); ++At)
        Noise[At] = SkyNoise * std::sqrt(std::max(Signal[At], 0.0) / SkyLevel);
    return Noise;
}

// Photon noise at a gain that makes the sky's noise 10, rounded and clipped as a 16-bit camera
// records it.
std::vector<double> Observed(const std::vector<double> &Signal, quint32 NoiseKey)
{
    std::vector<double> Seen(Signal.size());
    for (std::size_t At = 0; At < Signal.size(); ++At) {
        const double Sigma = SkyNoise * std::sqrt(std::max(Signal[At], 0.0) / SkyLevel);
        Seen[At] = std::clamp(std::nearbyint(Signal[At] + Sigma * GaussianOf(NoiseKey ^ quint32(At))), 0.0, Saturation);
    }
    return Seen;
}

} // namespace

const char *NameOf(TSkyKind Kind)
{
    switch (Kind) {
    case TSkyKind::Plain: return "plain";
    case TSkyKind::Nebula: return "nebula";
    case TSkyKind::Fronts: return "fronts";
    case TSkyKind::Crowded: return "crowded";
    case TSkyKind::Bright: return "bright";
    case TSkyKind::Colour: return "colour";
    case TSkyKind::Stretched16: return "stretched-16";
    case TSkyKind::Stretched8: return "stretched-8";
    case TSkyKind::SaturatedColour: return "saturated-colour";
    }
    return "?";
}

const char *NameOf(TSkyPlace Where)
{
    switch (Where) {
    case TSkyPlace::Sky: return "sky";
    case TSkyPlace::Nebula: return "nebula";
    case TSkyPlace::Front: return "front";
    case TSkyPlace::Crowd: return "crowd";
    case TSkyPlace::Bright: return "bright";
    }
    return "?";
}

TSkyField MakeSkyField(TSkyKind Kind, int Side, unsigned Seed)
{
    const bool Stretch = Kind == TSkyKind::Stretched16 || Kind == TSkyKind::Stretched8;
    // A stretched field is the nebula, star for star and sample for sample.
    const TSkyKind Drawn = Stretch ? TSkyKind::Nebula : Kind;
    TDraw Draw(Seed * 16 + unsigned(Drawn));
    TSkyField F;
    F.Kind = Kind;
    F.Side = Side;
    F.Channels = Kind == TSkyKind::Colour || Kind == TSkyKind::SaturatedColour ? 3 : 1;
    const std::size_t Plane = std::size_t(Side) * std::size_t(Side);
    const auto IndexOf = [Side](double X, double Y) { return std::size_t(int(Y)) * std::size_t(Side) + std::size_t(int(X)); };
    std::vector<double> Signal(Plane * std::size_t(F.Channels), SkyLevel);
    const auto Anywhere = [&] {
        const double X = Draw.Uniform(8, Side - 8);
        const double Y = Draw.Uniform(8, Side - 8);
        return std::pair{X, Y};
    };
    std::function<std::pair<double, double>()> Place = Anywhere;
    std::function<TSkyPlace(double, double)> Where = [](double, double) { return TSkyPlace::Sky; };
    int Count = Side * Side / 2500;
    std::vector<char> NearFront(Plane);
    std::vector<double> Glow(Plane);   // what stands on the sky, channels' mean, for Where
    std::vector<TDrawnStar> Bright;

    switch (Drawn) {
    case TSkyKind::Plain:
        for (std::size_t At = 0; At < Plane; ++At)
            Signal[At] += 40.0 * double(At % std::size_t(Side)) / (Side - 1);
        break;
    case TSkyKind::Nebula:
    case TSkyKind::Fronts: {
        // The nebula: cloud, filaments and fronts, a dark lane across them. The fronts alone
        // on a plain sky, for the edges without the cloud to hide them.
        if (Drawn == TSkyKind::Nebula) {
            const std::vector<double> Turbulent = Cloud(Side, Mix(Seed) + 1);
            for (std::size_t At = 0; At < Plane; ++At)
                Glow[At] = 500 * Turbulent[At];
            AddFilaments(Glow, Side, Draw, std::max(8, 35 * Side / 1024));
        }
        AddFronts(Glow, NearFront, Side, Draw, 3);
        if (Drawn == TSkyKind::Nebula)
            for (int Y = 0; Y < Side; ++Y)
                for (int X = 0; X < Side; ++X) {
                    const double D = (X - 0.3 * Side) * 0.8 - (Y - 0.5 * Side) * 0.6;
                    Glow[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] *= 1 - 0.7 * Gauss(D / (Side / 40.0));
                }
        for (std::size_t At = 0; At < Plane; ++At)
            Signal[At] += Glow[At];
        Where = [&, Cloudy = Drawn == TSkyKind::Nebula](double X, double Y) {
            if (NearFront[IndexOf(X, Y)])
                return TSkyPlace::Front;
            return Cloudy && Glow[IndexOf(X, Y)] > 150 ? TSkyPlace::Nebula : TSkyPlace::Sky;
        };
        break;
    }
    case TSkyKind::Crowded: {
        // Density rising to the centre as a King profile does, on the cluster's own glow.
        const double Core = Side / 10.0;
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X) {
                const double DX = X - Side / 2.0, DY = Y - Side / 2.0;
                Glow[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] = 300 / (1 + (DX * DX + DY * DY) / (Core * Core));
            }
        for (std::size_t At = 0; At < Plane; ++At)
            Signal[At] += Glow[At];
        Count = Side * Side / 250;
        Place = [&, Core] {
            for (;;) {
                const double U = 1 - Draw.Uniform();
                const double R = Core * std::sqrt(1 / U - 1);
                if (R >= Side / 2.0 - 10)
                    continue;
                const double A = Draw.Uniform();
                return std::pair{Side / 2.0 + R * Turn(A), Side / 2.0 + R * Turn(A - 0.25)};
            }
        };
        Where = [Side, Core](double X, double Y) {
            const double DX = X - Side / 2.0, DY = Y - Side / 2.0;
            return DX * DX + DY * DY < 9 * Core * Core ? TSkyPlace::Crowd : TSkyPlace::Sky;
        };
        break;
    }
    case TSkyKind::Bright: {
        // Clipped cores with halos and spikes among fewer field stars.
        Count = Side * Side / 5000;
        const int Many = std::max(3, 6 * Side * Side / (1024 * 1024));
        for (int K = 0; K < Many; ++K) {
            TDrawnStar S;
            S.X = Draw.Uniform(Side / 8.0, 7 * Side / 8.0);
            S.Y = Draw.Uniform(Side / 8.0, 7 * Side / 8.0);
            const double Flux = Draw.Uniform(2e6, 8e6);
            S.Fwhm = 3;
            S.Beta = 2.5;
            const double Alpha = AlphaOf(S.Fwhm, S.Beta);
            S.Peak = Flux * (S.Beta - 1) / (3.14159265358979323846 * Alpha * Alpha);
            std::vector<double> Own(Plane);
            AddHaloAndSpikes(Own, Side, Draw, S.X, S.Y, Flux);
            for (std::size_t At = 0; At < Plane; ++At)
                Glow[At] += Own[At];
            F.Halos.push_back(std::move(Own));
            Bright.push_back(S);
        }
        for (std::size_t At = 0; At < Plane; ++At)
            Signal[At] += Glow[At];
        Where = [&](double X, double Y) {
            const bool On = std::any_of(Bright.begin(), Bright.end(), [&](const TDrawnStar &B) {
                return (X - B.X) * (X - B.X) + (Y - B.Y) * (Y - B.Y) < 1;
            });
            return On ? TSkyPlace::Bright : TSkyPlace::Sky;
        };
        break;
    }
    case TSkyKind::SaturatedColour:
        // Blue-white stars whose cores pass the top of every channel.
        for (int K = 0; K < 5; ++K) {
            TDrawnStar S;
            S.X = Draw.Uniform(Side / 8.0, 7 * Side / 8.0);
            S.Y = Draw.Uniform(Side / 8.0, 7 * Side / 8.0);
            S.Fwhm = Draw.Uniform(3.0, 4.5);
            S.Beta = Draw.Uniform(2.0, 3.5);
            S.Peak = Draw.Uniform(1.5, 4) * Saturation;
            Bright.push_back(S);
        }
        [[fallthrough]];
    case TSkyKind::Colour: {
        // A red nebula: its light mostly in the first channel.
        const std::vector<double> Red = Cloud(Side, Mix(Seed) + 2);
        const double Share[3] = {1.0, 0.35, 0.2};
        for (int C = 0; C < 3; ++C)
            for (std::size_t At = 0; At < Plane; ++At)
                Signal[std::size_t(C) * Plane + At] += 400 * Red[At] * Share[C];
        for (std::size_t At = 0; At < Plane; ++At)
            Glow[At] = 400 * Red[At];
        Where = [&](double X, double Y) { return Glow[IndexOf(X, Y)] > 150 ? TSkyPlace::Nebula : TSkyPlace::Sky; };
        break;
    }
    default:
        break;
    }

    std::vector<double> Starless = Signal;
    const auto LocalNoise = [&](double X, double Y) {
        double Mean = 0;
        for (int C = 0; C < F.Channels; ++C)
            Mean += Starless[std::size_t(C) * Plane + IndexOf(X, Y)];
        return std::sqrt(std::max(Mean / F.Channels, SkyLevel) / SkyLevel);
    };
    // Blue, white and red stars; a grey field's stars are white.
    static const double Tints[3][3] = {{0.6, 0.8, 1.3}, {1.0, 1.0, 1.0}, {1.4, 0.9, 0.5}};
    for (int K = 0; K < Count; ++K) {
        const auto [X, Y] = Place();
        const double Height = DrawHeight(Draw);
        const TDrawnStar S = DrawStar(Draw, X, Y, Height, F.Channels == 1);
        const double *Tint = Tints[1];
        if (F.Channels == 3)
            Tint = Tints[std::min(2, int(3 * Draw.Uniform()))];
        DrawMoffat(Signal, Side, F.Channels, S, ReachOf(S.Fwhm, S.Beta, Height), Tint);
        const double Mean = (Tint[0] + Tint[1] + Tint[2]) / 3;
        F.Stars.push_back({X, Y, Height * Mean / LocalNoise(X, Y), Where(X, Y)});
    }
    // A bright star is white on a grey field, blue-white on a colour one.
    const double BrightTint[3] = {0.85, 0.95, 1.2};
    for (const TDrawnStar &S : Bright) {
        std::vector<double> Core(Plane);
        const double White = 1;
        DrawMoffat(Core, Side, 1, S, 200, &White);
        for (int C = 0; C < F.Channels; ++C)
            for (std::size_t At = 0; At < Plane; ++At)
                Signal[std::size_t(C) * Plane + At] += Core[At] * (F.Channels == 1 ? 1 : BrightTint[C]);
        F.Stars.push_back({S.X, S.Y, *std::max_element(Core.begin(), Core.end()) / SkyNoise / LocalNoise(S.X, S.Y),
                           Where(S.X, S.Y)});
    }

    F.Observed = Observed(Signal, Mix(Seed * 16 + unsigned(Drawn) + 0x1000u));
    F.Noise = NoiseOf(Starless);
    // The halos and spikes are the bright stars' light: their photon noise stays under the
    // stars about them, but once the stars are gone they are no part of the sky.
    if (Drawn == TSkyKind::Bright)
        for (std::size_t At = 0; At < Plane; ++At)
            Starless[At] -= Glow[At];
    F.Starless = std::move(Starless);
    if (Stretch) {
        const double Top = Kind == TSkyKind::Stretched8 ? 255 : 65535;
        for (double &V : F.Observed)
            V = std::nearbyint(Stretched(V) * Top);
        for (std::size_t At = 0; At < F.Starless.size(); ++At) {
            const double Linear = F.Starless[At];
            F.Noise[At] = (Stretched(Linear + F.Noise[At]) - Stretched(Linear)) * Top;
            if (Kind == TSkyKind::Stretched8)
                F.Noise[At] = std::sqrt(F.Noise[At] * F.Noise[At] + 1.0 / 12);
            F.Starless[At] = Stretched(Linear) * Top;
        }
    }
    return F;
}

PictureHolder TSkyField::Picture() const
{
    const int W = Side, H = Side;
    const std::size_t Plane = std::size_t(W) * std::size_t(H);
    Bitmap24 Shown(W, H);
    const double Scale = Kind == TSkyKind::Stretched8 ? 1 : 255.0 / 65535;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            for (int B = 0; B < 3; ++B) {
                const int C = Channels == 1 ? 0 : 2 - B;
                const double V = Observed[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(W) + std::size_t(X)];
                Shown.Row(Y)[3 * X + B] = std::uint8_t(std::clamp(std::nearbyint(V * Scale), 0.0, 255.0));
            }
    PictureHolder Holder;
    if (Kind == TSkyKind::Stretched8) {
        Holder.Assign(std::move(Shown));
        return Holder;
    }
    auto Deep = std::make_unique<TDeepLayer>();
    Deep->Width = W;
    Deep->Height = H;
    Deep->Channels = Channels;
    TSampleVector<quint16> Samples(Observed.size());
    for (std::size_t I = 0; I < Observed.size(); ++I)
        Samples[I] = quint16(Observed[I]);
    Deep->Samples = std::move(Samples);
    Deep->Rule.Add(0, true);
    Deep->Rule.Add(65535, true);
    Holder.Assign(std::move(Shown), std::move(Deep));
    return Holder;
}

TSkyField MakeScene(int Side, const std::vector<TSceneStar> &Stars, const std::function<double(int X, int Y)> &Background,
                    unsigned Seed)
{
    TSkyField F;
    F.Side = Side;
    const std::size_t Plane = std::size_t(Side) * std::size_t(Side);
    F.Starless.assign(Plane, SkyLevel);
    if (Background)
        for (int Y = 0; Y < Side; ++Y)
            for (int X = 0; X < Side; ++X)
                F.Starless[std::size_t(Y) * std::size_t(Side) + std::size_t(X)] += Background(X, Y);
    std::vector<double> Signal = F.Starless;
    const double White = 1;
    for (const TSceneStar &Star : Stars) {
        TDrawnStar S;
        S.X = Star.X, S.Y = Star.Y, S.Fwhm = Star.Fwhm, S.Beta = Star.Beta, S.Peak = Star.Height * SkyNoise;
        DrawMoffat(Signal, Side, 1, S, ReachOf(S.Fwhm, S.Beta, Star.Height), &White);
        F.Stars.push_back({Star.X, Star.Y, Star.Height, TSkyPlace::Sky});
    }
    F.Observed = Observed(Signal, Mix(Seed + 0x2000u));
    F.Noise = NoiseOf(F.Starless);
    return F;
}
