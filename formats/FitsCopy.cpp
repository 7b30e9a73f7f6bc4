#include "FitsCodec.h"

#include "FileIO.h"
#include "FitsBytes.h"
#include "FitsChecksums.h"
#include "FitsHdus.h"
#include "FitsSamples.h"
#include "FitsWrite.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// Whether a band of samples holds a value that is not missing, as the loader learns it.
template <typename Stored>
bool HasValue(const TFitsRule &Rule, QByteArrayView Band)
{
    if constexpr (std::is_integral_v<Stored>)
        if (!Rule.Blank)
            return !Band.isEmpty();
    Stored Values[256];
    for (qsizetype At = 0; At < Band.size(); At += qsizetype(sizeof Values)) {
        const int Count = int(std::min<qsizetype>(sizeof Values, Band.size() - At) / qsizetype(sizeof(Stored)));
        SwapBytes<Stored>(Band.data() + At, Count, reinterpret_cast<char *>(Values));
        for (int I = 0; I < Count; ++I)
            if (!std::isnan(Rule.Physical(Values[I])))
                return true;
    }
    return false;
}

// The data from the file to Out as it stores it, a band of about a megabyte at a time, up to
// DataEnd; refused, as a load is, when no sample has a value.
bool CopyData(TFitsBytes &Bytes, const TFitsHeader &Header, qint64 DataEnd, TSummedOutput &Out)
{
    const TFitsRule Rule = RuleOf(Header);
    const qint64 SamplesEnd = Header.DataStart + Header.Planes() * PlaneSize(Header);
    bool Valued = false;
    constexpr qint64 Band = qint64(1) << 20;
    for (qint64 At = Header.DataStart; At < DataEnd; At += Band) {
        const QByteArrayView Piece = Bytes.Piece(At, std::min(Band, DataEnd - At));
        const QByteArrayView Samples = Piece.first(std::clamp<qint64>(SamplesEnd - At, 0, Piece.size()));
        Valued = Valued || WithStoredType(Header, [&](auto Type) { return HasValue<decltype(Type)>(Rule, Samples); });
        if (!Out.Write(Piece))
            return false;
    }
    if (!Valued)
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
    return true;
}

} // namespace

bool CopyFitsFile(const QString &Input, const QString &Output)
{
    TOpenFits Fits(Input);
    const TFitsHeader &Header = Fits.Header;
    if (!ReadsFromItsHead(Header))
        return false;
    TFitsBytes Bytes(Fits.File, Fits.Head);
    NamingTheFile(QFileInfo(Input).absoluteFilePath(), [&] { CheckSizes(Header, Bytes.Size()); });
    const qint64 DataEnd = ReadDataEnd(Header, Bytes.Size());
    const QByteArray Extensions = ExtensionsOf(Bytes, Header);
    const QByteArray OutHeader = OutputHeader(KeptCards(Fits.Head, Header), {});
    const auto WriteData = [&](TSummedOutput &Out) { return CopyData(Bytes, Header, DataEnd, Out); };
    SaveAtomically(Output, [&](QFileDevice &Out) {
        return WriteHdus(Out, OutHeader, DataEnd - Header.DataStart, WriteData, Extensions);
    });
    return true;
}
