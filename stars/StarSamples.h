#pragma once

// A picture's values as the star search reads and the treatment writes them: physical values
// of the full-depth samples, or the bytes of a picture of 8 bits a channel (red, green, blue).

#include "Extended.h"
#include "PictureHolder.h"

#include <cstdint>
#include <functional>
#include <vector>

class TStarSamples
{
public:
    // The saturation levels found on the picture (a whole pass over it), or those a search of
    // the same picture found already.
    explicit TStarSamples(const PictureHolder &Picture, const double *Saturation = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Channels() const { return FChannels; }
    double Channel(int C, int X, int Y) const
    {
        // Samples of 8 and 16 bits are read through their table without a call: a search
        // reads millions of them.
        const std::size_t At = Index(C, X, Y);
        switch (FKeys) {
        case TKeyWidth::Byte:
            return FTable[static_cast<const std::uint8_t *>(FKeyed)[At]];
        case TKeyWidth::Word:
            return FTable[static_cast<const std::uint16_t *>(FKeyed)[At]];
        case TKeyWidth::None:
            break;
        }
        return FValue(At);
    }
    double Mean(int X, int Y) const
    {
        // A lone channel's mean with no division to wait on: the sum from nothing, which turns
        // minus zero to zero as the loop below does.
        if (FChannels == 1)
            return 0.0 + Channel(0, X, Y);
        double Sum = 0;
        for (int C = 0; C < FChannels; ++C)
            Sum += Channel(C, X, Y);
        return Sum / FChannels;
    }
    // The mean of the channels along row Y, Width values, and whether each sample is saturated
    // (none asked for when Saturated is null): the rows a search goes through whole.
    void MeanRow(int Y, double *Out, char *Saturated = nullptr) const;
    // The same from column From to To, into Out[From] to Out[To]: Mean's values.
    void MeanSpan(int Y, int From, int To, double *Out, char *Saturated = nullptr) const;
    // A sample at its channel's largest value, when at least a few reach it: a star's plateau.
    bool Saturated(int X, int Y) const
    {
        for (int C = 0; C < FChannels; ++C)
            if (Channel(C, X, Y) >= FSaturation[C])
                return true;
        return false;
    }
    double Saturation(int C) const { return FSaturation[C]; }
    const double *Saturations() const { return FSaturation; }

private:
    std::size_t Index(int C, int X, int Y) const
    {
        return (std::size_t(C) * std::size_t(FHeight) + std::size_t(Y)) * std::size_t(FWidth) + std::size_t(X);
    }
    struct TLargest;
    void FindSaturation();
    TLargest LargestOfPlane(int C) const;
    void LargestOfRow(int C, int Y, TLargest &Largest) const;
    template <typename Stored>
    bool LargestByStored(const Stored *Plane, int Rows, TLargest &Largest) const;

    int FWidth = 0;
    int FHeight = 0;
    int FChannels = 1;
    const TDeepLayer *FDeep = nullptr;
    const Bitmap24 *FBytes = nullptr;
    std::vector<double> FTable;
    // Samples read as keys of FTable (a 16-bit sample signed or not, by its bits), or through
    // FValue.
    enum class TKeyWidth { None, Byte, Word };
    TKeyWidth FKeys = TKeyWidth::None;
    const void *FKeyed = nullptr;
    std::function<double(std::size_t)> FValue;
    double FSaturation[3] = {0, 0, 0};
};

// Writes new values of pixels' channels into a picture: the samples (and the byte shown, a
// sample's physical value x 255 / DisplayMax, rounded, when a picture is shown) of a deep
// picture, or its bytes.
class TPixelWriter
{
public:
    TPixelWriter(PictureHolder &Picture, double DisplayMax);
    // Here, for the treatment's loop to take in: it sets millions of samples.
    void Set(int X, int Y, const double *Values)
    {
        if (FDeep && !FShowing) {
            for (int C = 0; C < FDeep->Channels; ++C)
                FSet(*FDeep, FDeep->IndexOf(C, X, Y), Values[C]);
            return;
        }
        SetShown(X, Y, Values);
    }

private:
    // Set for a picture shown: its bytes, and a deep picture's samples.
    void SetShown(int X, int Y, const double *Values);
    std::uint8_t ShownOf(Extended Physical) const;
    template <typename Stored>
    static void SetIn(TDeepLayer &Deep, std::size_t At, double Physical)
    {
        Deep.SetPhysicalIn(*std::get_if<TSampleVector<Stored>>(&Deep.Samples), At, Extended(Physical));
    }
    // The same for whole stored numbers with no scale, an even offset and no number marked
    // missing (a 16-bit FITS file's): the nearest number less the offset is the nearest number
    // to the value less the offset, ties and all, so doubles give it without the x87.
    template <typename Stored>
    static void SetWholeIn(TDeepLayer &Deep, std::size_t At, double Physical);
    static bool TakesWhole(const TFitsRule &Rule);

    PictureHolder &FPicture;
    TDeepLayer *FDeep;
    // The samples' own setter, chosen once for their type rather than a sample at a time.
    void (*FSet)(TDeepLayer &Deep, std::size_t At, double Physical) = nullptr;
    // Samples held alone have no byte shown to keep up with them.
    bool FShowing;
    double FDisplayMax;
    // Samples of 8 and 16 bits: the byte shown for each stored value, worked out once rather
    // than a division in extended precision a sample.
    std::vector<std::uint8_t> FShown;
    const std::uint8_t *FBytes = nullptr;
    const std::uint16_t *FWords = nullptr;
};
