#pragma once

// The samples as a FITS file stores them: the type each BITPIX is kept in, and the byte order
// turned between the file and memory.

#include "FitsHeader.h"

#include <QtEndian>
#include <cstddef>
#include <cstring>
#include <type_traits>

// Count values between their big-endian bytes and memory, in a loop the compiler inlines and
// vectorises (the toolkit's own goes through a call a value): the same bits either way.
template <typename Stored>
void SwapBytes(const char *From, int Count, char *To)
{
    using TBits = std::conditional_t<sizeof(Stored) == 1, quint8,
                                     std::conditional_t<sizeof(Stored) == 2, quint16,
                                                        std::conditional_t<sizeof(Stored) == 4, quint32, quint64>>>;
    for (int I = 0; I < Count; ++I) {
        TBits Bits;
        std::memcpy(&Bits, From + std::size_t(I) * sizeof(TBits), sizeof(TBits));
        Bits = qbswap(Bits);
        std::memcpy(To + std::size_t(I) * sizeof(TBits), &Bits, sizeof(TBits));
    }
}

// Run(Stored()) with the type the samples are kept in: only the type of its argument counts.
template <typename Visit>
auto WithStoredType(const TFitsHeader &Header, Visit &&Run)
{
    switch (Header.Bitpix) {
    case 8: return Run(quint8());
    case 16:
        // Older files store counts 0..65535 in BITPIX 16 with no offset: read those unsigned.
        if (Header.Bzero == 0 && Header.Bscale == 1)
            return Run(quint16());
        return Run(qint16());
    case 32: return Run(qint32());
    case 64: return Run(qint64());
    case -32: return Run(float());
    default: return Run(double());
    }
}
