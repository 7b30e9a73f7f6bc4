/*
 * Builds synthetic star fields whose star-free counterpart is known sample by sample. RandomStars
 * draws a star list, MakeStarField sums the light of all its stars into one plane and adds that to
 * a noisy sky for each channel, and Picture packs the result as 16-bit samples with a 24-bit view.
 * Random numbers come from hashing the seed with an index, not from a running generator, so the
 * order of calls changes no value.
 */
#include "StarField.h"

#include "Maths.h"
#include "Noise.h"

#include <algorithm>
#include <cmath>

namespace {

// A uniform number in [0, 1) from a hash.
double Uniform(quint32 Key)
{
    return Mix(Key) / 4294967296.0;
}

// Near-normal: the sum of twelve uniforms less six.
double Gaussian(quint32 Key)
{
    double Sum = -6;
    // Neighbouring keys use separate runs of twelve hashes: key 5 takes 60 to 71, key 6 takes 72
    // to 83. Twelve variances of 1/12 add up to 1, so callers scale by the noise directly.
    for (quint32 I = 0; I < 12; ++I)
        Sum += Uniform(Key * 12 + I);
    return Sum;
}

} // namespace

double TStarField::StarLight(const TTrueStar &Star, double X, double Y) const
{
    // The square root splits the roundness between both axes, keeping their product at Fwhm
    // squared: 4 with roundness 0.64 gives 5 and 3.2. Roundness must be above zero.
    const double Widest = Star.Fwhm / std::sqrt(Star.Roundness), Narrowest = Star.Fwhm * std::sqrt(Star.Roundness);
    // Makes the widths true FWHMs: half a width from the centre, Q is 2^(1/Beta) - 1 and the light
    // is half the peak.
    const double Factor = 4 * (StarMaths::Exp(StarMaths::Ln2 / Star.Beta) - 1);
    const double Cos = Turn(Star.Angle), Sin = Turn(Star.Angle - 0.25);
    const double DX = X - Star.X, DY = Y - Star.Y;
    const double Along = DX * Cos + DY * Sin, Across = -DX * Sin + DY * Cos;
    const double Q = Factor * (Along * Along / (Widest * Widest) + Across * Across / (Narrowest * Narrowest));
    return Star.Peak * StarMaths::Exp(-Star.Beta * StarMaths::Log(1 + Q));
}

std::vector<TTrueStar> RandomStars(const TStarFieldOptions &Options, int Count)
{
    std::vector<TTrueStar> Stars;
    for (int I = 0; I < Count; ++I) {
        // A star depends only on the seed and its index, so a larger Count keeps the earlier stars
        // unchanged.
        const quint32 Key = Options.Seed * 7919u + quint32(I) * 104729u;
        TTrueStar Star;
        Star.X = 2 + Uniform(Key + 1) * (Options.Width - 4);
        Star.Y = 2 + Uniform(Key + 2) * (Options.Height - 4);
        Star.Fwhm = 2 + 4 * Uniform(Key + 3);
        // Even in log: a draw of 0 gives 3 noise units, 0.5 about 24.5, and near 1 almost 200.
        Star.Peak = Options.Noise * 3 * StarMaths::Exp(Uniform(Key + 4) * StarMaths::Log(200.0 / 3));
        if (I % 40 == 0)
            Star.Peak = Options.Saturation * (0.5 + 2 * Uniform(Key + 5));
        Star.Roundness = 0.8 + 0.2 * Uniform(Key + 6);
        Star.Angle = Uniform(Key + 7);
        Star.Beta = Options.Beta;
        Stars.push_back(Star);
    }
    return Stars;
}

TStarField MakeStarField(const TStarFieldOptions &Options, const std::vector<TTrueStar> &Stars)
{
    TStarField Field;
    Field.Options = Options;
    Field.Stars = Stars;
    const int W = Options.Width, H = Options.Height, Channels = Options.Channels;
    const std::size_t Plane = std::size_t(W) * std::size_t(H);
    Field.Truth.resize(Plane * std::size_t(Channels));
    std::vector<double> Light(Plane);
    for (const TTrueStar &Star : Stars) {
        // Light is cut off beyond this box, though StarLight still returns some there. For Fwhm 3
        // the reach is 24 pixels, or 96 for a bright star.
        const int Reach = int(8 * Star.Fwhm * (Star.Peak > 100 * Options.Noise ? 4 : 1));
        for (int Y = std::max(0, int(Star.Y) - Reach); Y <= std::min(H - 1, int(Star.Y) + Reach); ++Y)
            for (int X = std::max(0, int(Star.X) - Reach); X <= std::min(W - 1, int(Star.X) + Reach); ++X)
                Light[std::size_t(Y) * std::size_t(W) + std::size_t(X)] += Field.StarLight(Star, X, Y);
    }
    Field.Observed.resize(Field.Truth.size());
    for (int C = 0; C < Channels; ++C) {
        // A colour frame's channels carry 0.8, 1 and 1.2 of the light: each its own amplitude.
        const double Share = Channels == 1 ? 1 : 0.8 + 0.2 * C;
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const double NX = (X - 0.6 * W) / (0.25 * W), NY = (Y - 0.4 * H) / (0.25 * H);
                const double Glow = Options.Nebula * StarMaths::Exp(-(NX * NX + NY * NY));
                const std::size_t At = std::size_t(C) * Plane + std::size_t(Y) * std::size_t(W) + std::size_t(X);
                // At counts through the channel planes too, so each channel gets its own noise.
                const quint32 Key = Options.Seed * 2654435761u + quint32(At);
                Field.Truth[At] = Options.Sky + Options.Gradient * X + Glow + Options.Noise * Gaussian(Key);
                // Built on the same noisy Truth, so Observed differs from it only by starlight,
                // rounding and the cap.
                const double Seen = Field.Truth[At] + Share * Light[std::size_t(Y) * std::size_t(W) + std::size_t(X)];
                Field.Observed[At] = std::min(std::nearbyint(Seen), Options.Saturation);
            }
    }
    return Field;
}

PictureHolder TStarField::Picture() const
{
    const int W = Options.Width, H = Options.Height;
    auto Deep = std::make_unique<TDeepLayer>();
    Deep->Width = W;
    Deep->Height = H;
    Deep->Channels = Options.Channels;
    TSampleVector<quint16> Samples(Observed.size());
    // Clamp before the cast: converting an out-of-range double to an integer is undefined.
    for (std::size_t I = 0; I < Observed.size(); ++I)
        Samples[I] = quint16(std::clamp(Observed[I], 0.0, 65535.0));
    Deep->Samples = std::move(Samples);
    Deep->Rule.Add(0, true);
    Deep->Rule.Add(65535, true);
    Bitmap24 Shown(W, H);
    const std::size_t Plane = std::size_t(W) * std::size_t(H);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            for (int B = 0; B < 3; ++B) {
                // Bytes run blue, green, red while planes start with red, hence the reversal; grey
                // repeats plane 0.
                const int C = Options.Channels == 1 ? 0 : 2 - B;
                const double V = Observed[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(W) + std::size_t(X)];
                Shown.Row(Y)[3 * X + B] = std::uint8_t(std::clamp(V * 255 / 65535, 0.0, 255.0));
            }
    PictureHolder Holder;
    Holder.Assign(std::move(Shown), std::move(Deep));
    return Holder;
}

double SampleOf(const PictureHolder &Picture, int C, int X, int Y)
{
    // Without a deep layer the value is a byte from 0 to 255, not on the 16-bit scale.
    const TDeepLayer *Deep = Picture.Deep();
    if (!Deep)
        return Picture.Picture().Row(Y)[3 * X + 2 - C];
    return double(Deep->PhysicalAt(Deep->IndexOf(C, X, Y)));
}
