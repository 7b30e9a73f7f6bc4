#pragma once

#include "Extended.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

// A stored sample of one or two bytes can take at most 65536 values: whatever is worked out
// from it can be worked out once for each, and a sample then known by its key into that table.
template <typename Stored>
struct TKeys
{
    static constexpr bool Tabled = std::is_integral_v<Stored> && sizeof(Stored) <= 2;
    static constexpr unsigned Count = Tabled ? 1u << (8 * sizeof(Stored)) : 0;

    static std::uint16_t Of(Stored Value) { return std::uint16_t(std::make_unsigned_t<Stored>(Value)); }
    static Stored StoredOf(unsigned Key) { return Stored(std::make_unsigned_t<Stored>(Key)); }
};

// How a stored FITS value becomes a value of the frame. Physical = BZERO + BSCALE x stored,
// one product then one sum; a missing value (BLANK, NaN, infinity) takes the smallest of the
// others; whole counts 0..65535 are kept as they are, anything else is spread over 0..65535.
struct TFitsRule
{
    Extended Zero = 0;
    Extended Scale = 1;
    std::optional<qint64> Blank;
    // Over the values that are there, once the whole plane has been seen.
    Extended Min = std::numeric_limits<Extended>::infinity();
    Extended Max = -std::numeric_limits<Extended>::infinity();
    bool AllWholeCounts = true;

    // Whether a stored whole number is the one BLANK marks missing, BLANK read as the file
    // stores it: 16-bit counts kept unsigned (BITPIX 16 without BZERO) are the file's signed
    // numbers, so that BLANK = -1 is the count 65535; a BLANK written as the count itself still
    // marks it, as it always has.
    template <typename Stored>
    bool IsBlank(Stored Value) const
    {
        if constexpr (std::is_same_v<Stored, quint16>)
            return Blank == qint64(Value) || Blank == qint64(qint16(Value));
        return Blank == qint64(Value);
    }

    // NaN for a value that is missing.
    template <typename Stored>
    Extended Physical(Stored Value) const
    {
        if constexpr (std::is_integral_v<Stored>) {
            if (IsBlank(Value))
                return std::numeric_limits<Extended>::quiet_NaN();
        } else if (!std::isfinite(Value)) {
            return std::numeric_limits<Extended>::quiet_NaN();
        }
        return Zero + Scale * Extended(Value);
    }

    Extended Filled(Extended Value) const { return std::isnan(Value) ? Min : Value; }

    Extended Normalised(Extended Value) const
    {
        if (AllWholeCounts)
            return Value;
        return Max == Min ? Extended(0) : ((Value - Min) * 65535) / (Max - Min);
    }

    template <typename Stored>
    Extended ValueOf(Stored Value) const
    {
        return Normalised(Filled(Physical(Value)));
    }

    void Add(Extended Value, bool WholeCount)
    {
        if (std::isnan(Value))
            return;
        Min = std::min(Min, Value);
        Max = std::max(Max, Value);
        AllWholeCounts = AllWholeCounts && WholeCount;
    }

    bool HasValues() const { return Min <= Max; }
    // Every step is monotonic, so the largest value of the frame comes from the largest.
    Extended Largest() const { return Normalised(Max); }
};
