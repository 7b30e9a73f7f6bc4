#include "StarsLayer.h"

#include "Errors.h"
#include "FitsCodec.h"
#include "Formats.h"
#include "PictureFile.h"
#include "StarSamples.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

int ChannelsOf(const PictureHolder &Picture)
{
    return Picture.Deep() ? Picture.Deep()->Channels : 3;
}

QString ChannelsText(int Channels)
{
    return Channels == 1 ? QStringLiteral("1 canal") : QStringLiteral("%1 canaux").arg(Channels);
}

// A sample as the layer reads it: a deep picture's physical value (NaN when missing), or a
// byte of a picture of 8 bits a channel, red first.
Extended SampleOf(const PictureHolder &Picture, int C, int X, int Y)
{
    if (const TDeepLayer *Deep = Picture.Deep())
        return std::visit([&](const auto &Values) { return Deep->Rule.Physical(Values[Deep->IndexOf(C, X, Y)]); },
                          Deep->Samples);
    return Picture.Picture().Row(Y)[3 * X + 2 - C];
}

// The same for a sample to be written back as it is: an infinite real stays infinite.
Extended StoredPhysicalOf(const PictureHolder &Picture, int C, int X, int Y)
{
    if (const TDeepLayer *Deep = Picture.Deep())
        return std::visit([&](const auto &Values) { return Deep->Rule.Zero + Deep->Rule.Scale * Extended(Values[Deep->IndexOf(C, X, Y)]); },
                          Deep->Samples);
    return SampleOf(Picture, C, X, Y);
}

// A screened picture's full scale: its samples' largest value.
std::int64_t FullScaleOf(const PictureHolder &Picture)
{
    const TDeepLayer *Deep = Picture.Deep();
    return Deep && !std::holds_alternative<TSampleVector<quint8>>(Deep->Samples) ? 65535 : 255;
}

// Samples and bytes alike go in through the treatment's writer, whose values are doubles: the
// layers' sums are exact in them for every sample of up to 32 bits and for 32-bit reals.
void ForEachSample(const PictureHolder &Picture, const std::function<bool(int X, int Y, double *Values)> &Make,
                   PictureHolder &Into, double DisplayMax)
{
    TPixelWriter Writer(Into, DisplayMax);
    double Values[3] = {0, 0, 0};
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (int X = 0; X < Picture.Width(); ++X)
            if (Make(X, Y, Values))
                Writer.Set(X, Y, Values);
}

// The differences of samples of up to 16 bits with no scale are whole numbers below 2^17:
// 32-bit reals hold them exactly. Any other difference takes 64 bits.
bool DifferenceFitsInFloats(const TDeepLayer &Deep)
{
    const bool Short = std::holds_alternative<TSampleVector<quint8>>(Deep.Samples)
                       || std::holds_alternative<TSampleVector<quint16>>(Deep.Samples)
                       || std::holds_alternative<TSampleVector<qint16>>(Deep.Samples);
    return Short && Deep.Rule.Scale == 1 && Deep.Rule.Zero == std::floor(Deep.Rule.Zero);
}

TDeepLayer::TSamples RealSamples(bool Single, std::size_t Count)
{
    if (Single)
        return TSampleVector<float>(Count);
    return TSampleVector<double>(Count);
}

PictureHolder DifferenceLayer(const PictureHolder &Original, const PictureHolder &Now)
{
    const TDeepLayer &Source = *Original.Deep();
    const bool Single = DifferenceFitsInFloats(Source);
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = Source.Width;
    Layer->Height = Source.Height;
    Layer->Channels = Source.Channels;
    Layer->Samples = RealSamples(Single, std::size_t(Source.Channels) * std::size_t(Source.Width) * std::size_t(Source.Height));
    Layer->FromFits = true;
    Layer->Cards = NewHeader(Single ? -32 : -64, Source.Width, Source.Height, Source.Channels);
    std::visit(
        [&](auto &Values) {
            using Real = typename std::decay_t<decltype(Values)>::value_type;
            for (int C = 0; C < Source.Channels; ++C)
                for (int Y = 0; Y < Source.Height; ++Y)
                    for (int X = 0; X < Source.Width; ++X)
                        Values[Source.IndexOf(C, X, Y)] = Real(SampleOf(Original, C, X, Y) - SampleOf(Now, C, X, Y));
        },
        Layer->Samples);
    PictureHolder Holder;
    Holder.SetDeep(std::move(Layer));
    return Holder;
}

// The screen form's sample S for an original O and a starless sample N, all in 0..M: the
// one whose screen back, M - round((M - N)(M - S) / M), is O. Rounding never meets a half, M
// being odd. Where N lies above O no screen can darken it back: S is 0 there.
std::int64_t ScreenSample(std::int64_t O, std::int64_t N, std::int64_t M)
{
    const std::int64_t Dark = M - N, Wanted = M - O;
    if (Dark <= 0 || Wanted > Dark)
        return 0;
    const auto Back = [&](std::int64_t T) { return (2 * Dark * T + M) / (2 * M); };
    // Back rises by at most 1 a step: the first T that reaches Wanted lands on it.
    std::int64_t T = Wanted * M / Dark;
    while (T > 0 && Back(T - 1) >= Wanted)
        --T;
    while (Back(T) < Wanted)
        ++T;
    return M - T;
}

PictureHolder ScreenLayer(const PictureHolder &Original, const PictureHolder &Now)
{
    const std::int64_t M = FullScaleOf(Original);
    const int Channels = ChannelsOf(Original);
    PictureHolder Layer;
    if (const TDeepLayer *Source = Original.Deep()) {
        auto Deep = std::make_unique<TDeepLayer>();
        Deep->Width = Source->Width;
        Deep->Height = Source->Height;
        Deep->Channels = Source->Channels;
        Deep->Samples = TSampleVector<quint16>(std::size_t(Channels) * std::size_t(Source->Width) * std::size_t(Source->Height));
        Layer.Assign(Bitmap24(Source->Width, Source->Height), std::move(Deep));
    } else {
        Layer.Assign(Bitmap24(Original.Width(), Original.Height()));
    }
    ForEachSample(
        Original,
        [&](int X, int Y, double *Values) {
            for (int C = 0; C < Channels; ++C)
                Values[C] = double(ScreenSample(std::int64_t(SampleOf(Original, C, X, Y)), std::int64_t(SampleOf(Now, C, X, Y)), M));
            return true;
        },
        Layer, double(M));
    return Layer;
}

} // namespace

PictureHolder ReadStarsLayer(const QString &Path)
{
    TPictureRead Read = ReadPictureFile(Path);
    PictureHolder Layer;
    Layer.Assign(std::move(Read.Picture), std::move(Read.Layer));
    return Layer;
}

void CheckStarsLayerName(const PictureHolder &Layer, const QString &Path)
{
    if (LayerFormOf(Layer) == TLayerForm::Difference && !IsFitsPath(Path))
        throw QuivanError(QStringLiteral("La couche d'étoiles d'une image FITS a des valeurs négatives : elle ne "
                                         "s'enregistre qu'en FITS (%1)")
                              .arg(QFileInfo(Path).fileName()));
}

QStringList StarsLayerHistory(QStringList Steps)
{
    Steps.prepend(QStringLiteral("stars layer: the picture as opened less the picture after these steps"));
    return Steps;
}

void WriteStarsLayer(const PictureHolder &Layer, const QString &Path, const QStringList &Steps)
{
    CheckStarsLayerName(Layer, Path);
    WritePictureFile(Layer, Path, StarsLayerHistory(Steps));
}

TLayerForm LayerFormOf(const PictureHolder &Picture)
{
    return Picture.Deep() && Picture.Deep()->FromFits ? TLayerForm::Difference : TLayerForm::Screen;
}

PictureHolder StarsLayer(const PictureHolder &Original, const PictureHolder &Now)
{
    return LayerFormOf(Now) == TLayerForm::Difference ? DifferenceLayer(Original, Now) : ScreenLayer(Original, Now);
}

void CheckStarsLayerFits(const PictureHolder &Picture, const PictureHolder &Layer)
{
    const int Channels = ChannelsOf(Picture);
    if (Layer.Width() != Picture.Width() || Layer.Height() != Picture.Height() || ChannelsOf(Layer) != Channels)
        throw QuivanError(QStringLiteral("La couche d'étoiles (%1 x %2, %3) n'a pas la taille de l'image (%4 x %5, %6)")
                              .arg(Layer.Width()).arg(Layer.Height()).arg(ChannelsText(ChannelsOf(Layer)))
                              .arg(Picture.Width()).arg(Picture.Height()).arg(ChannelsText(Channels)));
}

bool AddStarsLayer(PictureHolder &Picture, const PictureHolder &Layer, int Share, double DisplayMax)
{
    CheckStarsLayerFits(Picture, Layer);
    const int Channels = ChannelsOf(Picture);
    const Extended Taken = Extended(Share) / 100;
    bool Changed = false;
    const TLayerForm Form = LayerFormOf(Picture);
    const std::int64_t M = FullScaleOf(Picture), LayerScale = FullScaleOf(Layer);
    ForEachSample(
        Picture,
        [&](int X, int Y, double *Values) {
            bool Differs = false;
            for (int C = 0; C < Channels; ++C) {
                const Extended Now = SampleOf(Picture, C, X, Y), Star = SampleOf(Layer, C, X, Y);
                // A missing sample, or one the layer does not know, goes back as it was; the
                // writer leaves a BLANK one alone.
                if (std::isnan(Now) || std::isnan(Star)) {
                    Values[C] = double(StoredPhysicalOf(Picture, C, X, Y));
                    continue;
                }
                Extended New = Now;
                if (Form == TLayerForm::Difference) {
                    // Share x Star / 100 is Star itself at 100, exactly.
                    New = Now + Extended(Share) * Star / 100;
                } else {
                    const Extended Dark = Extended(M - std::int64_t(Now)) * (Extended(LayerScale) - Taken * Star) / Extended(LayerScale);
                    New = Extended(std::clamp<std::int64_t>(M - RoundHalfEven(Dark), 0, M));
                }
                Values[C] = double(New);
                Differs = Differs || New != Now;
            }
            Changed = Changed || Differs;
            return Differs;
        },
        Picture, DisplayMax);
    if (Changed)
        Picture.Changed({0, 0, Picture.Width() - 1, Picture.Height() - 1});
    return Changed;
}
