#pragma once

#include "Extended.h"
#include "FitsRule.h"
#include "LargeBlock.h"

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

// A picture's worth of samples: zeroed and mapped as a picture is, never a pass of zeros.
template <typename Sample>
using TSampleVector = std::vector<Sample, ZeroedAllocator<Sample>>;

// A picture's samples at its source's own depth, beside the 24-bit picture shown: what a
// deeper file needs to go back out as deep as it came. Planes red, green, blue (or one grey
// plane), rows from the top as in the picture shown.
struct TDeepLayer
{
    using TSamples = std::variant<TSampleVector<quint8>, TSampleVector<quint16>, TSampleVector<qint16>,
                                  TSampleVector<qint32>, TSampleVector<qint64>, TSampleVector<float>,
                                  TSampleVector<double>>;

    int Width = 0;
    int Height = 0;
    int Channels = 1;
    TSamples Samples;
    // How a stored sample becomes a physical value, and the range that mapped the physical
    // values to the frame's at the load (a 16-bit file's rule is the identity).
    TFitsRule Rule;

    // Only for a FITS source: its primary header's cards before END, 80 bytes each (the
    // samples' type is its BITPIX), and the data of any planes after the first that were not
    // read (several planes other than a colour triple), then every HDU after the image, as the
    // file has them.
    bool FromFits = false;
    QByteArray Cards;
    QByteArray OtherPlanes;
    QByteArray Extensions;

    std::size_t IndexOf(int Channel, int X, int Y) const
    {
        return (std::size_t(Channel) * std::size_t(Height) + std::size_t(Y)) * std::size_t(Width) + std::size_t(X);
    }

    // The physical value, a missing one counting as the smallest value there is.
    Extended PhysicalAt(std::size_t Index) const
    {
        return std::visit([&](const auto &Values) { return Rule.Filled(Rule.Physical(Values[Index])); }, Samples);
    }

    // The stored value nearest Physical: halves to even and clamped for whole types, the
    // type's own rounding for reals. A sample the file marks missing (BLANK) stays missing.
    void SetPhysical(std::size_t Index, Extended Physical)
    {
        std::visit([&](auto &Values) { SetPhysicalIn(Values, Index, Physical); }, Samples);
    }

    // The same in samples whose type is known, for whoever sets millions of them.
    template <typename Stored>
    void SetPhysicalIn(TSampleVector<Stored> &Values, std::size_t Index, Extended Physical) const
    {
        if constexpr (std::is_integral_v<Stored>)
            if (Rule.IsBlank(Values[Index]))
                return;
        Values[Index] = StoredOf<Stored>(Physical);
    }

    // 0..65535 by the rule that made the frame's values.
    template <typename Stored>
    quint16 SixteenOf(Stored Value) const
    {
        const Extended Mapped = Rule.Normalised(Rule.Filled(Rule.Physical(Value)));
        return quint16(std::clamp<std::int64_t>(RoundHalfEven(Mapped), 0, 65535));
    }

    template <typename Stored>
    Stored StoredOf(Extended Physical) const
    {
        // A division by 1 is exact: most files have no scale, and a sample costs one less.
        const Extended Value = Rule.Scale == 1 ? Physical - Rule.Zero : (Physical - Rule.Zero) / Rule.Scale;
        if constexpr (std::is_floating_point_v<Stored>) {
            return Stored(Value);
        } else {
            const Stored Nearest = WholeWithin<Stored>(RoundedToWhole(Value));
            return Rule.IsBlank(Nearest) ? NearestBesideBlank(Nearest, Value) : Nearest;
        }
    }

    // A whole number Rounded (no number counting as below the range) in the stored type,
    // clamped to its range.
    template <typename Stored, typename Real>
    static Stored WholeWithin(Real Rounded)
    {
        if (!(Rounded > Real(std::numeric_limits<Stored>::min())))
            return std::numeric_limits<Stored>::min();
        return Rounded >= Real(std::numeric_limits<Stored>::max()) ? std::numeric_limits<Stored>::max() : Stored(Rounded);
    }

    // A treated value never becomes the one that marks a sample missing: it goes to the
    // stored value on its side of it, or the other one at the end of the type's range.
    template <typename Stored>
    static Stored NearestBesideBlank(Stored Blank, Extended Value)
    {
        const bool Above = Value >= Extended(Blank);
        if (Blank == std::numeric_limits<Stored>::max() || (!Above && Blank != std::numeric_limits<Stored>::min()))
            return Stored(Blank - 1);
        return Stored(Blank + 1);
    }
};
