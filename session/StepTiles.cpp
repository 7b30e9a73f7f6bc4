/*
 * Finds the tiles in which two pictures differ, packs one picture's bytes for them into a single
 * array, and later checks that array against a picture and copies the bytes back. The patch stores
 * no lengths: writer and reader both walk a tile through ForEachRun, so changing its order or
 * sizes changes the format. Opposite has to be taken before ApplyTo, since it saves the bytes that
 * applying overwrites. When the layouts differ, a whole picture is carried in place of the patch.
 */
#include "StepTiles.h"

#include "Errors.h"
#include "FileIO.h"
#include "LargeBlock.h"

#include <QFile>
#include <QPoint>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

namespace {

constexpr int TileSide = 64;
constexpr char Magic[8] = {'Q', 'V', 'S', 'T', 'E', 'P', '0', '1'};

struct TTile
{
    int X1, Y1, X2, Y2; // exclusive right and bottom
};

// Tiles on the right and bottom edges are cut to the picture: at a width of 100, column 1 runs
// from 64 to 100, 36 pixels. Column and Row must lie inside the picture, or the right or bottom
// edge would come before the left or top.
TTile TileAt(const PictureHolder &Image, int Column, int Row)
{
    const int X1 = Column * TileSide;
    const int Y1 = Row * TileSide;
    return {X1, Y1, std::min(X1 + TileSide, Image.Width()), std::min(Y1 + TileSide, Image.Height())};
}

std::size_t SampleBytes(const TDeepLayer &Deep)
{
    return std::visit([](const auto &Values) { return sizeof(Values[0]); }, Deep.Samples);
}

const char *SampleRow(const TDeepLayer &Deep, int Channel, int X, int Y)
{
    return std::visit(
        [&](const auto &Values) { return reinterpret_cast<const char *>(Values.data() + Deep.IndexOf(Channel, X, Y)); },
        Deep.Samples);
}

char *SampleRow(TDeepLayer &Deep, int Channel, int X, int Y)
{
    // The cast is sound because Deep itself is not const here; the const overload only does the
    // address arithmetic.
    return const_cast<char *>(SampleRow(std::as_const(Deep), Channel, X, Y));
}

// The same samples' type and layout, and the same header and rule: only samples differ.
bool SameLayout(const TDeepLayer *Older, const TDeepLayer *Newer)
{
    // Two pictures without a full-depth layer match; one with and one without do not.
    if (!Older || !Newer)
        return !Older && !Newer;
    const TFitsRule &A = Older->Rule;
    const TFitsRule &B = Newer->Rule;
    // A patch carries only pixel and sample bytes, so a difference in the cards, planes or rule
    // could not be brought back by one. The variant's index stands for the sample type.
    return Older->Samples.index() == Newer->Samples.index() && Older->Width == Newer->Width
           && Older->Height == Newer->Height && Older->Channels == Newer->Channels && Older->FromFits == Newer->FromFits
           && Older->Cards == Newer->Cards && Older->OtherPlanes == Newer->OtherPlanes && A.Zero == B.Zero
           && A.Scale == B.Scale && A.Blank == B.Blank && A.Min == B.Min && A.Max == B.Max
           && A.AllWholeCounts == B.AllWholeCounts;
}

// Each tile's bytes in a fixed order: picture rows, then each channel's sample rows.
template <typename Visit>
void ForEachRun(const PictureHolder &Image, const TTile &Tile, Visit &&Run)
{
    // Kind 0 is the 8-bit picture at three bytes a pixel, with -1 as an unused channel; kind 1 is
    // the full-depth samples.
    for (int Y = Tile.Y1; Y < Tile.Y2; ++Y)
        Run(0, -1, Y, std::size_t(Tile.X2 - Tile.X1) * 3);
    if (const TDeepLayer *Deep = Image.Deep())
        for (int Channel = 0; Channel < Deep->Channels; ++Channel)
            for (int Y = Tile.Y1; Y < Tile.Y2; ++Y)
                Run(1, Channel, Y, std::size_t(Tile.X2 - Tile.X1) * SampleBytes(*Deep));
}

// Kind 1 needs Image to have a full-depth layer. TilesDiffer walks Older's runs but reads Newer as
// well, so it may be called only after SameLayout has accepted the pair.
const char *RunStart(const PictureHolder &Image, const TTile &Tile, int Kind, int Channel, int Y)
{
    if (Kind == 0)
        return reinterpret_cast<const char *>(Image.Picture().Row(Y) + 3 * Tile.X1);
    return SampleRow(*Image.Deep(), Channel, Tile.X1, Y);
}

bool TilesDiffer(const PictureHolder &Older, const PictureHolder &Newer, const TTile &Tile)
{
    bool Differ = false;
    ForEachRun(Older, Tile, [&](int Kind, int Channel, int Y, std::size_t Size) {
        // Once a difference is found the remaining runs are still visited but no longer compared.
        // The comparison is of bytes, so identical NaN samples count as equal.
        Differ = Differ
                 || std::memcmp(RunStart(Older, Tile, Kind, Channel, Y), RunStart(Newer, Tile, Kind, Channel, Y), Size)
                        != 0;
    });
    return Differ;
}

} // namespace

namespace {

// Value big-endian at At; the place after it.
char *PutNumber(char *At, qint32 Value)
{
    qToBigEndian(Value, At);
    return At + 4;
}

// A full tile with three channels of 2-byte samples takes 64 * 192 + 3 * 64 * 128 = 36864 bytes,
// and 8 more in the patch for its place.
qsizetype RunsSize(const PictureHolder &Image, const TTile &Tile)
{
    qsizetype Size = 0;
    ForEachRun(Image, Tile, [&](int, int, int, std::size_t Run) { Size += qsizetype(Run); });
    return Size;
}

// The patch of Image's tiles at Places (column, row), made at its full size at once: a step of
// a treatment over a whole frame holds a hundred megabytes, which growing bit by bit would copy
// again and map a small page at a time.
QByteArray PatchOf(const PictureHolder &Image, const std::vector<QPoint> &Places)
{
    // The header: the picture's size and its samples' shape.
    qsizetype Size = qsizetype(sizeof Magic) + 16;
    // This sum must match exactly what the second loop writes: the copies below check no bound,
    // and the array starts uninitialised.
    for (const QPoint &Place : Places)
        Size += 8 + RunsSize(Image, TileAt(Image, Place.x(), Place.y()));
    QByteArray Patch(Size, Qt::Uninitialized);
    MapPagesOf(Patch.data(), std::size_t(Size));
    const TDeepLayer *Deep = Image.Deep();
    char *At = std::copy(std::begin(Magic), std::end(Magic), Patch.data());
    At = PutNumber(At, Image.Width());
    At = PutNumber(At, Image.Height());
    // Zero channels and zero bytes a sample stand for a picture without a full-depth layer;
    // CheckHeader expects the same pair.
    At = PutNumber(At, Deep ? Deep->Channels : 0);
    At = PutNumber(At, Deep ? qint32(SampleBytes(*Deep)) : 0);
    for (const QPoint &Place : Places) {
        const TTile Tile = TileAt(Image, Place.x(), Place.y());
        At = PutNumber(PutNumber(At, Place.x()), Place.y());
        ForEachRun(Image, Tile, [&](int Kind, int Channel, int Y, std::size_t Run) {
            std::memcpy(At, RunStart(Image, Tile, Kind, Channel, Y), Run);
            At += Run;
        });
    }
    return Patch;
}

} // namespace

std::shared_ptr<const TStepTiles> TStepTiles::Between(const PictureHolder &Older, const PictureHolder &Newer,
                                                      PictureHolder::TRows Rows)
{
    auto Step = std::make_shared<TStepTiles>();
    if (Older.Width() != Newer.Width() || Older.Height() != Newer.Height() || !SameLayout(Older.Deep(), Newer.Deep())) {
        auto Whole = std::make_shared<PictureHolder>();
        Whole->AssignCopyOf(Older);
        Step->FWhole = std::move(Whole);
        return Step;
    }
    // Rounded up so that a partial last column counts: a width of 100 gives 2.
    const int Columns = (Older.Width() + TileSide - 1) / TileSide;
    // Rows are inclusive and cut to the picture: rows 70 to 130 touch tile rows 1 and 2.
    const int FirstRow = std::max(Rows.Top, 0) / TileSide;
    const int LastRow = std::min(Rows.Bottom, Older.Height() - 1) / TileSide;
    std::vector<QPoint> Differing;
    // The test on Rows is needed for an empty range: with Top 0 and Bottom -1, the division
    // truncates to tile row 0, which would otherwise be searched.
    for (int Row = FirstRow; Rows.Top <= Rows.Bottom && Row <= LastRow; ++Row)
        for (int Column = 0; Column < Columns; ++Column)
            if (TilesDiffer(Older, Newer, TileAt(Older, Column, Row)))
                Differing.emplace_back(Column, Row);
    // With no differing tile the patch is still valid: its 24-byte header alone.
    Step->FPatch = PatchOf(Older, Differing);
    return Step;
}

namespace {

// Where each tile's bytes start in a patch, checked whole before the first byte lands: a
// damaged patch changes nothing.
struct TPlaced
{
    TTile Tile;
    // Offset of the tile's first run, just past its column and row.
    qsizetype Start;
};

class TPatchReader
{
public:
    TPatchReader(const QString &Path, const QByteArray &Patch) : FPath(Path), FPatch(Patch) {}

    std::vector<TPlaced> Place(const PictureHolder &Image) const
    {
        CheckHeader(Image);
        std::vector<TPlaced> Tiles;
        // PlacedAt has checked that the tile fits, so At never passes the end, and each turn moves
        // it at least 8 bytes on. A leftover too short for a place is refused.
        for (qsizetype At = HeaderSize; At < FPatch.size();) {
            Tiles.push_back(PlacedAt(Image, At));
            At = Tiles.back().Start + RunsSize(Image, Tiles.back().Tile);
        }
        return Tiles;
    }

private:
    static constexpr qsizetype HeaderSize = qsizetype(sizeof Magic) + 16;

    QuivanError Damaged() const { return QuivanError(QStringLiteral("Étape d'historique illisible : %1").arg(FPath)); }
    qint32 Number(qsizetype At) const { return qFromBigEndian<qint32>(FPatch.constData() + At); }

    void CheckHeader(const PictureHolder &Image) const
    {
        // The length is checked before any number is read from the header.
        if (!FPatch.startsWith(QByteArray(Magic, sizeof Magic)) || FPatch.size() < HeaderSize)
            throw Damaged();
        const TDeepLayer *Deep = Image.Deep();
        if (Number(sizeof Magic) != Image.Width() || Number(sizeof Magic + 4) != Image.Height()
            || Number(sizeof Magic + 8) != (Deep ? Deep->Channels : 0)
            || std::size_t(Number(sizeof Magic + 12)) != (Deep ? SampleBytes(*Deep) : 0))
            throw Damaged();
    }

    TPlaced PlacedAt(const PictureHolder &Image, qsizetype At) const
    {
        if (FPatch.size() - At < 8)
            throw Damaged();
        const qint32 Column = Number(At);
        const qint32 Row = Number(At + 4);
        // Multiplied in 64 bits: a damaged column of 67108864 times 64 would overflow 32 bits.
        if (Column < 0 || Row < 0 || qint64(Column) * TileSide >= Image.Width() || qint64(Row) * TileSide >= Image.Height())
            throw Damaged();
        const TTile Tile = TileAt(Image, Column, Row);
        // The size expected comes from Image, not from the patch, and the earlier check keeps the
        // left side from being negative.
        if (FPatch.size() - At - 8 < RunsSize(Image, Tile))
            throw Damaged();
        return {Tile, At + 8};
    }

    // Both are references, so a reader must not outlive its arguments. Place returns its tiles by
    // value, which lets callers use a temporary reader.
    const QString &FPath;
    const QByteArray &FPatch;
};

} // namespace

std::shared_ptr<const TStepTiles> TStepTiles::Read(const QString &Path, const PictureHolder &Image)
{
    QFile File(Path);
    OpenForReading(File);
    auto Step = std::make_shared<TStepTiles>();
    Step->FPatch = File.readAll();
    // Called for its checks alone: a file that does not fit throws here, before a step is handed
    // out.
    TPatchReader(Path, Step->FPatch).Place(Image);
    return Step;
}

std::shared_ptr<const TStepTiles> TStepTiles::Opposite(const PictureHolder &Image) const
{
    auto Step = std::make_shared<TStepTiles>();
    if (FWhole) {
        auto Whole = std::make_shared<PictureHolder>();
        Whole->AssignCopyOf(Image);
        Step->FWhole = std::move(Whole);
        return Step;
    }
    std::vector<QPoint> Places;
    // Only the places come from this patch; PatchOf then reads Image's own bytes there. Dividing
    // by the side recovers the tile's index: 128 gives 2.
    for (const TPlaced &Placed : TPatchReader(QString(), FPatch).Place(Image))
        Places.emplace_back(Placed.Tile.X1 / TileSide, Placed.Tile.Y1 / TileSide);
    Step->FPatch = PatchOf(Image, Places);
    return Step;
}

void TStepTiles::ApplyTo(PictureHolder &Image) const
{
    if (FWhole) {
        Image.AssignCopyOf(*FWhole);
        return;
    }
    // Placing every tile comes before Edit, so a patch that does not fit throws while Image is
    // still untouched.
    const std::vector<TPlaced> Tiles = TPatchReader(QString(), FPatch).Place(Image);
    Bitmap24 &Picture = Image.Edit();
    // Null without a full-depth layer, in which case ForEachRun gives no run of kind 1 to use it.
    TDeepLayer *Samples = Image.EditDeep();
    for (const TPlaced &Placed : Tiles) {
        qsizetype From = Placed.Start;
        ForEachRun(Image, Placed.Tile, [&](int Kind, int Channel, int Y, std::size_t Size) {
            char *Target = Kind == 0 ? reinterpret_cast<char *>(Picture.Row(Y) + 3 * Placed.Tile.X1)
                                     : SampleRow(*Samples, Channel, Placed.Tile.X1, Y);
            std::memcpy(Target, FPatch.constData() + From, Size);
            From += qsizetype(Size);
        });
        // The tile's right and bottom are exclusive, so the last column and row inside it are
        // passed: 64 to 100 becomes 64 to 99.
        Image.Changed({Placed.Tile.X1, Placed.Tile.Y1, Placed.Tile.X2 - 1, Placed.Tile.Y2 - 1});
    }
}

qint64 TStepTiles::Bytes() const
{
    if (!FWhole)
        return FPatch.size();
    const TDeepLayer *Deep = FWhole->Deep();
    // Widened before multiplying, so that a large frame's size does not overflow an int.
    return qint64(FWhole->Picture().BytesPerLine()) * FWhole->Height()
           + (Deep ? qint64(SampleBytes(*Deep)) * Deep->Width * Deep->Height * Deep->Channels : 0);
}

// A whole step has an empty patch, so IsWhole is to be asked first. A short write returns false to
// SaveAtomically.
void TStepTiles::Save(const QString &Path) const
{
    SaveAtomically(Path, [&](QFileDevice &File) { return File.write(FPatch) == FPatch.size(); });
}
