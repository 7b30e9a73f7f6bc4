#include "WorkFileTwin.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FitsCodec.h"
#include "Formats.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Only ever caught below: a twin that cannot be used leaves the picture at 8 bits.
QuivanError BadTwin()
{
    return QuivanError(QStringLiteral("Copie pleine profondeur incorrecte"));
}

// Over the pixels' bytes only, whatever the row padding.
QByteArray PixelsChecksum(const Bitmap24 &Picture)
{
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    for (int Y = 0; Y < Picture.Height(); ++Y)
        Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Picture.Row(Y)), qsizetype(Picture.Width()) * 3));
    return Hash.result().toHex();
}

QByteArray Quoted(const QByteArray &Text)
{
    return "'" + Text + "'";
}

// Extended held exactly, as a hexadecimal real.
QByteArray ExactText(Extended Value)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, "%La", Value);
    return Text;
}

Extended ExactValue(const QByteArray &Text)
{
    return std::strtold(Text.constData(), nullptr);
}

// What the twin carries beyond the samples: the BMP it goes with, the source's own cards, and
// the range that made the frame's values at the load.
QByteArray TwinCards(const PictureHolder &Image)
{
    const TDeepLayer &Deep = *Image.Deep();
    return FitsCard("QVPIXELS", Quoted(PixelsChecksum(Image.Picture())))
           + FitsCard("QVSOURCE", Quoted(Deep.FromFits ? "FITS" : "16BIT"))
           + FitsCard("QVCARDS", QByteArray::number(Deep.FromFits ? Deep.Cards.size() / FitsCardSize : 0))
           + FitsCard("QVMIN", Quoted(ExactText(Deep.Rule.Min))) + FitsCard("QVMAX", Quoted(ExactText(Deep.Rule.Max)))
           + FitsCard("QVWHOLE", Deep.Rule.AllWholeCounts ? "T" : "F");
}

// The twin read back as the layer the picture had when it was written.
std::unique_ptr<TDeepLayer> RestoredLayer(const TDeepLayer &Read)
{
    const QByteArray &Cards = Read.Cards;
    auto Layer = std::make_unique<TDeepLayer>(Read);
    Layer->Rule.Min = ExactValue(FitsString(Cards, "QVMIN"));
    Layer->Rule.Max = ExactValue(FitsString(Cards, "QVMAX"));
    Layer->Rule.AllWholeCounts = Cards.contains(FitsCard("QVWHOLE", "T"));
    if (!std::isfinite(Layer->Rule.Min) || !std::isfinite(Layer->Rule.Max) || Layer->Rule.Min > Layer->Rule.Max)
        throw BadTwin();
    if (FitsString(Cards, "QVSOURCE") == "FITS") {
        const qint64 Count = FitsInteger(Cards, "QVCARDS");
        if (Count <= 0 || Count > Cards.size() / FitsCardSize)
            throw BadTwin();
        Layer->Cards = Cards.left(Count * FitsCardSize);
        return Layer;
    }
    // A 16-bit file's samples, stored with BZERO 32768.
    const auto *Stored = std::get_if<TSampleVector<qint16>>(&Read.Samples);
    if (!Stored)
        throw BadTwin();
    TSampleVector<quint16> Samples(Stored->size());
    for (std::size_t I = 0; I < Samples.size(); ++I)
        Samples[I] = quint16(int((*Stored)[I]) + 32768);
    Layer->Samples = std::move(Samples);
    Layer->Rule = TFitsRule{};
    Layer->Rule.Min = 0;
    Layer->Rule.Max = 65535;
    Layer->FromFits = false;
    Layer->Cards.clear();
    return Layer;
}

} // namespace

QString TwinPath(const QString &BmpPath)
{
    return WithoutExtension(BmpPath) + QStringLiteral(".fits");
}

void WriteTwin(const PictureHolder &Image, const QString &BmpPath)
{
    WriteFitsFile(Image, TwinPath(BmpPath), TwinCards(Image));
    // A working file is its owner's alone, as the bitmap beside it is.
    QFile::setPermissions(TwinPath(BmpPath), QFile::ReadOwner | QFile::WriteOwner);
}

void WriteWorkFile(const PictureHolder &Image, const QString &BmpPath)
{
    if (Image.Deep())
        WriteTwin(Image, BmpPath);
    else if (QFileInfo::exists(TwinPath(BmpPath)) && !QFile::remove(TwinPath(BmpPath)))
        throw CannotCreateFile(QFileInfo(TwinPath(BmpPath)).absoluteFilePath());
    WriteBmpFile(Image.Picture(), BmpPath, TDurability::RenamedOnly);
}

TTwinOutcome TakeTwin(PictureHolder &Image, const QString &BmpPath)
{
    const QString Path = TwinPath(BmpPath);
    if (!QFileInfo::exists(Path))
        return TTwinOutcome::NoTwin;
    try {
        // The samples alone: the twin's values and picture would only be thrown away, its range
        // being the one its cards keep.
        const TFitsImage Twin = ReadFitsFile(Path);
        const TDeepLayer *Layer = Twin.Layer.get();
        if (!Layer || Layer->Width != Image.Width() || Layer->Height != Image.Height()
            || FitsString(Layer->Cards, "QVPIXELS") != PixelsChecksum(Image.Picture()))
            return TTwinOutcome::Refused;
        Image.SetDeep(RestoredLayer(*Layer));
        return TTwinOutcome::Taken;
    } catch (const QuivanError &) {
        return TTwinOutcome::Refused;
    } catch (const std::bad_alloc &) {
        return TTwinOutcome::Refused;
    }
}

QString EightBitNotice()
{
    return QStringLiteral("Copie pleine profondeur absente ou différente : l'image continue en 8 bits");
}
