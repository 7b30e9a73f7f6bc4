#include "FitsTileCheck.h"

#include "FitsCodec.h"
#include "FitsCompression.h"

#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

namespace {

// The bytes a row of a binary table gives a column of format Form ("1PB(50)", "1D", "16A");
// -1 for a format there is none of.
qint64 ColumnWidth(const QByteArray &Form)
{
    qsizetype Letter = 0;
    while (Letter < Form.size() && Form[Letter] >= '0' && Form[Letter] <= '9')
        ++Letter;
    if (Letter == Form.size() || Letter > 9)
        return -1;
    const qint64 Repeat = Letter == 0 ? 1 : Form.left(Letter).toLongLong();
    switch (Form[Letter]) {
    case 'L': case 'B': case 'A': return Repeat;
    case 'X': return (Repeat + 7) / 8;
    case 'I': return 2 * Repeat;
    case 'J': case 'E': return 4 * Repeat;
    case 'K': case 'D': case 'C': case 'P': return 8 * Repeat;
    case 'M': case 'Q': return 16 * Repeat;
    default: return -1;
    }
}

// A card the library may read a value from where this reader sees none: "PCOUNT   = 9", its
// "=" one column late, is PCOUNT to the library and nothing here. Commentary keywords hold
// text, whatever it says; a HIERARCH card's name of several words or more than eight letters
// is no keyword this reader or the library's table reads.
bool HasHiddenValue(const char *Card)
{
    if (std::memcmp(Card + 8, "= ", 2) == 0)
        return false;
    for (const char *Commentary : {"COMMENT ", "HISTORY ", "        ", "CONTINUE"})
        if (std::memcmp(Card, Commentary, 8) == 0)
            return false;
    const std::string_view Text(Card, FitsCardSize);
    const std::size_t Equals = Text.find('=');
    if (Equals == std::string_view::npos)
        return false;
    if (!Text.starts_with("HIERARCH "))
        return true;
    const std::string_view Name = Trimmed(Text.substr(9, Equals - 9));
    return Name.size() <= 8 && Name.find(' ') == std::string_view::npos;
}

QuivanError BadTiles()
{
    return BadFits(QStringLiteral("tuiles compressées incorrectes"));
}

// The bytes a variable-length column's descriptor points at: Count elements of the type its
// format names after P or Q ("1PB(50)": bytes).
std::optional<qint64> HeapBytes(const QByteArray &Form, qint64 Count)
{
    const qsizetype Letter = std::max(Form.indexOf('P'), Form.indexOf('Q')) + 1;
    if (Letter <= 0 || Letter >= Form.size())
        return std::nullopt;
    if (Form[Letter] == 'X')
        return (Count + 7) / 8;
    const qint64 Width = ColumnWidth(QByteArray(1, Form[Letter]));
    if (Width <= 0 || Count > std::numeric_limits<qint64>::max() / Width)
        return std::nullopt;
    return Count * Width;
}

// The tiles of a compressed image: ZNAXISn and ZTILEn read strictly, as the library takes
// them, the first axis's tiles whole rows unless ZTILE1 says otherwise.
class TTileGrid
{
public:
    explicit TTileGrid(const QByteArray &Header)
    {
        const std::optional<qint64> Axes = StrictInteger(Header, "ZNAXIS");
        if (!Axes || *Axes < 1 || *Axes > qint64(std::size(FLength)))
            throw BadTiles();
        FAxes = int(*Axes);
        for (int Axis = 0; Axis < FAxes; ++Axis) {
            const QByteArray Number = QByteArray::number(Axis + 1);
            const std::optional<qint64> Length = StrictInteger(Header, ("ZNAXIS" + Number).constData());
            const QByteArray TileName = "ZTILE" + Number;
            const std::optional<qint64> Tile = LastCardPlace(Header, TileName.constData()) < 0 ? std::optional<qint64>(Axis == 0 ? Length : 1)
                                                                                               : StrictInteger(Header, TileName.constData());
            if (!Length || !Tile || *Length <= 0 || *Tile <= 0 || FTilePixels > MaxDecompressedBytes / 8 / *Tile)
                throw BadTiles();
            FLength[Axis] = *Length;
            FTile[Axis] = *Tile;
            FTilePixels *= *Tile;
            const qint64 Across = (*Length - 1) / *Tile + 1;
            FTiles = FTiles > MaxPicturePixels / Across ? MaxPicturePixels + 1 : FTiles * Across;
        }
    }

    qint64 Tiles() const { return FTiles; }
    // The most bytes a tile's samples take, at 8 bytes the widest.
    qint64 TileBytes() const { return 8 * FTilePixels; }
    // The samples of the tile of row Row (from 0), the first axis running fastest: those at
    // the image's far edges are cut short.
    qint64 PixelsOf(qint64 Row) const
    {
        qint64 Pixels = 1;
        for (int Axis = 0; Axis < FAxes; ++Axis) {
            const qint64 Across = (FLength[Axis] - 1) / FTile[Axis] + 1;
            const qint64 Start = Row % Across * FTile[Axis];
            Pixels *= std::min(FTile[Axis], FLength[Axis] - Start);
            Row /= Across;
        }
        return Pixels;
    }

private:
    int FAxes = 0;
    qint64 FLength[9] = {};
    qint64 FTile[9] = {};
    qint64 FTilePixels = 1;
    qint64 FTiles = 1;
};

// How the library decodes a Rice tile: ZVAL1 samples a block, ZVAL2 bytes a sample (4 when
// it is not given, or in the oldest files whose ZNAME2 is NOISEBIT), the two swapped when they
// read the wrong way round.
struct TRiceCoding
{
    qint64 Block = 32;
    int SampleBytes = 4;
};

TRiceCoding RiceCoding(const QByteArray &Header)
{
    const auto IntValue = [&](const char *Keyword) {
        const std::optional<qint64> Value = StrictInteger(Header, Keyword);
        if (!Value || *Value < std::numeric_limits<int>::min() || *Value > std::numeric_limits<int>::max())
            throw BadTiles();
        return *Value;
    };
    TRiceCoding Coding{IntValue("ZVAL1")};
    // The library compares the name whole, leading blanks and all, in any case.
    const qsizetype NamePlace = LastCardPlace(Header, "ZNAME2");
    const std::string_view Name = NamePlace < 0 ? std::string_view() : CardValue(Header.constData() + NamePlace);
    const bool OldNames = Name.size() >= 9 && QByteArray(Name.data(), 9).toUpper() == "'NOISEBIT"
                          && FitsString(Header, "ZNAME2").toUpper() == "NOISEBIT";
    if (!OldNames && LastCardPlace(Header, "ZVAL2") >= 0)
        Coding.SampleBytes = int(IntValue("ZVAL2"));
    if (Coding.Block < 16 && Coding.SampleBytes > 8) {
        const qint64 Block = Coding.Block;
        Coding.Block = Coding.SampleBytes;
        Coding.SampleBytes = int(Block);
    }
    return Coding;
}

// Whether a card the library reads for a compressed image's layout comes twice: the library
// takes the first, this reader the last.
bool HasRepeatedLayoutCard(const QByteArray &Header)
{
    static const QByteArrayList Structure{"THEAP", "PCOUNT", "GCOUNT", "TFIELDS", "BITPIX"};
    std::set<QByteArray> Seen;
    for (qint64 At = 0; At + FitsCardSize <= Header.size(); At += FitsCardSize) {
        const QByteArray Keyword = Header.mid(At, 8).trimmed();
        const bool Layout = Keyword.startsWith('Z') || Keyword.startsWith("TTYPE") || Keyword.startsWith("TFORM")
                            || Keyword.startsWith("NAXIS")
                            || Structure.contains(Keyword);
        if (Layout && std::memcmp(Header.constData() + At + 8, "= ", 2) == 0 && !Seen.insert(Keyword).second)
            return true;
    }
    return false;
}

// Where the data of the compressed image HDU Hdu starts, once every card of its header is
// found standard and hiding no value.
qint64 CheckedDataStart(QByteArrayView Hdu)
{
    qint64 EndPlace = 0;
    while (EndPlace + FitsCardSize <= Hdu.size() && !IsEnd(Hdu.constData() + EndPlace))
        EndPlace += FitsCardSize;
    for (qint64 At = 0; At < EndPlace; At += FitsCardSize)
        if (!IsStandardCard(Hdu.constData() + At) || HasHiddenValue(Hdu.constData() + At))
            throw BadFits(QStringLiteral("en-tête d'image compressée incorrect"));
    return (EndPlace / FitsBlockSize + 1) * FitsBlockSize;
}

// How the tiles are coded, as ZCMPTYPE names it.
struct TTileCoding
{
    bool Gzip = false;
    bool Rice = false;
    TRiceCoding RiceCodes;
};

TTileCoding TileCoding(const QByteArray &Header)
{
    const QByteArray Algorithm = FitsString(Header, "ZCMPTYPE").toUpper();
    if (Algorithm == "HCOMPRESS_1" || Algorithm == "PLIO_1")
        throw BadFits(QStringLiteral("compression %1 non prise en charge").arg(QString::fromLatin1(Algorithm)));
    TTileCoding Coding;
    Coding.Gzip = Algorithm.startsWith("GZIP");
    Coding.Rice = Algorithm == "RICE_1" || Algorithm == "RICE_ONE";
    if (Coding.Rice)
        Coding.RiceCodes = RiceCoding(Header);
    return Coding;
}

// The binary table of the tiles within its HDU: a row a tile, then the heap.
struct TTileTable
{
    qint64 DataStart = 0;
    qint64 RowWidth = 0;
    qint64 Rows = 0;
    qint64 Heap = 0;
    qint64 HeapLength = 0;
};

// A binary table as the standard has it: the library takes its sizes from these too. The heap
// from THEAP (right after the table when none is given) to the end of PCOUNT's bytes, inside
// the HDU.
TTileTable TileTable(const QByteArray &Header, QByteArrayView Hdu, qint64 DataStart, const TTileGrid &Grid)
{
    if (StrictInteger(Header, "BITPIX") != 8 || StrictInteger(Header, "NAXIS") != 2 || StrictInteger(Header, "GCOUNT") != 1)
        throw BadTiles();
    const std::optional<qint64> RowWidth = StrictInteger(Header, "NAXIS1"), Rows = StrictInteger(Header, "NAXIS2");
    const std::optional<qint64> HeapSize = StrictInteger(Header, "PCOUNT");
    if (!RowWidth || !Rows || !HeapSize || *RowWidth <= 0 || *Rows != Grid.Tiles() || *HeapSize < 0 || DataStart > Hdu.size()
        || *Rows > (Hdu.size() - DataStart) / *RowWidth || *HeapSize > Hdu.size() - DataStart - *RowWidth * *Rows)
        throw BadTiles();
    const qint64 TableBytes = *RowWidth * *Rows, DataEnd = TableBytes + *HeapSize;
    const std::optional<qint64> HeapOffset = LastCardPlace(Header, "THEAP") >= 0 ? StrictInteger(Header, "THEAP") : TableBytes;
    if (!HeapOffset || *HeapOffset < TableBytes || *HeapOffset > DataEnd)
        throw BadTiles();
    return {DataStart, *RowWidth, *Rows, DataStart + *HeapOffset, DataEnd - *HeapOffset};
}

// A column of the table, and what its tiles hold. The library reads names and the algorithm
// in any case.
struct TTileColumn
{
    QByteArray Form;
    qint64 Width = 0;
    bool Long = false;
    bool Gzip = false;
    bool Coded = false;
    bool Plain = false;
};

TTileColumn TileColumn(const QByteArray &Header, qint64 Field, const TTileCoding &Coding)
{
    const auto Names = [](const QByteArray &Name, const char *Known) { return Name.compare(Known, Qt::CaseInsensitive) == 0; };
    const QByteArray Number = QByteArray::number(Field);
    TTileColumn Column;
    Column.Form = FitsString(Header, ("TFORM" + Number).constData());
    Column.Width = ColumnWidth(Column.Form);
    const QByteArray Name = FitsString(Header, ("TTYPE" + Number).constData());
    Column.Long = Column.Form.contains('Q');
    Column.Gzip = Names(Name, "GZIP_COMPRESSED_DATA") || (Coding.Gzip && Names(Name, "COMPRESSED_DATA"));
    Column.Coded = Coding.Rice && Names(Name, "COMPRESSED_DATA");
    Column.Plain = Names(Name, "UNCOMPRESSED_DATA");
    return Column;
}

// Every descriptor of the variable-length Column at Place in each row pointing inside the heap
// at a tile its decoder reads to its end.
void CheckColumnTiles(QByteArrayView Hdu, const TTileTable &Table, const TTileColumn &Column, qint64 Place,
                      const TTileGrid &Grid, const TRiceCoding &Rice)
{
    for (qint64 Row = 0; Row < Table.Rows; ++Row) {
        const char *Descriptor = Hdu.constData() + Table.DataStart + Row * Table.RowWidth + Place;
        const qint64 Count = Column.Long ? qFromBigEndian<qint64>(Descriptor) : qFromBigEndian<qint32>(Descriptor);
        const qint64 Offset = Column.Long ? qFromBigEndian<qint64>(Descriptor + 8) : qFromBigEndian<qint32>(Descriptor + 4);
        if (Count == 0)
            continue;
        const std::optional<qint64> Bytes = Count < 0 ? std::nullopt : HeapBytes(Column.Form, Count);
        if (!Bytes || Offset < 0 || Offset > Table.HeapLength || *Bytes > Table.HeapLength - Offset)
            throw BadTiles();
        const QByteArrayView Tile = Hdu.sliced(Table.Heap + Offset, *Bytes);
        if ((Column.Gzip && !GzipEndsWithin(Tile, Grid.TileBytes()))
            || (Column.Coded && !RiceEndsWithin(Tile, Grid.PixelsOf(Row), Rice.Block, Rice.SampleBytes))
            || (Column.Plain && Count > Grid.PixelsOf(Row)))
            throw BadTiles();
    }
}

} // namespace

void CheckTiles(QByteArrayView Hdu)
{
    const qint64 DataStart = CheckedDataStart(Hdu);
    const QByteArray Header = Hdu.first(std::min(DataStart, Hdu.size())).toByteArray();
    if (HasRepeatedLayoutCard(Header))
        throw BadFits(QStringLiteral("en-tête d'image compressée incorrect"));
    const TTileCoding Coding = TileCoding(Header);
    const TTileGrid Grid(Header);
    const TTileTable Table = TileTable(Header, Hdu, DataStart, Grid);
    qint64 Place = 0;
    const qint64 Fields = std::clamp<qint64>(FitsInteger(Header, "TFIELDS"), 0, 999);
    for (qint64 Field = 1; Field <= Fields; ++Field) {
        const TTileColumn Column = TileColumn(Header, Field, Coding);
        if (Column.Width < 0 || Place + Column.Width > Table.RowWidth)
            throw BadTiles();
        // Rice codes are bytes: read as another type, the library would convert them.
        if (Column.Coded && !Column.Form.contains("PB") && !Column.Form.contains("QB"))
            throw BadTiles();
        if (Column.Long || Column.Form.contains('P'))
            CheckColumnTiles(Hdu, Table, Column, Place, Grid, Coding.RiceCodes);
        Place += Column.Width;
    }
}

namespace {

// The shape of Axes axes of the lengths Given (from 1), each Bytes bytes a sample; none when an
// axis is missing or the sizes overflow.
TCompressedShape ShapeOf(qint64 Bytes, qint64 Axes, const qint64 (&Given)[10])
{
    if (Axes < 1 || Axes > 9)
        return {};
    TCompressedShape Shape{Bytes, 1};
    for (qint64 Axis = 1; Axis <= Axes; ++Axis) {
        const qint64 Length = Given[Axis];
        if (Length <= 0 || Shape.Bytes > std::numeric_limits<qint64>::max() / Length)
            return {};
        Shape.Bytes *= Length;
        if (Axis <= 2)
            Shape.Pixels = Shape.Pixels > std::numeric_limits<qint64>::max() / Length ? 0 : Shape.Pixels * Length;
    }
    Shape.Width = Axes >= 2 ? Given[1] : 0;
    Shape.Height = Axes >= 2 ? Given[2] : 0;
    Shape.Planes = Axes == 3 && Given[3] == 3 ? 3 : 1;
    return Shape;
}

} // namespace

TCompressedShape CompressedShape(QByteArrayView Head)
{
    // The first header with a ZBITPIX; ZNAXIS axes, each given: the library trusts the header
    // and fails on any other.
    qint64 Axes = -1;
    qint64 Given[10] = {};
    qint64 Bytes = 0;
    for (qint64 At = 0; At + FitsCardSize <= Head.size(); At += FitsCardSize) {
        const char *Card = Head.constData() + At;
        if (HasKeyword(Card, "ZBITPIX ="))
            Bytes = std::abs(IntegerValue(Card)) / 8;
        else if (HasKeyword(Card, "ZNAXIS  ="))
            Axes = IntegerValue(Card);
        else if (std::memcmp(Card, "ZNAXIS", 6) == 0 && Card[6] >= '1' && Card[6] <= '9' && Card[8] == '=')
            Given[Card[6] - '0'] = IntegerValue(Card);
        else if (IsEnd(Card) && Bytes > 0)
            return ShapeOf(Bytes, Axes, Given);
    }
    return {};
}
