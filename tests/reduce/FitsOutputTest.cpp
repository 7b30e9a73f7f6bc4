// A FITS file treated and written back loses nothing but what the treatment changed: every
// card (one HISTORY card more), every HDU after the image, the samples outside the box, the
// samples the file marks missing; and its checksums hold for what was written.
#include "Errors.h"
#include "ReduceFixtures.h"
#include "FitsChecksums.h"
#include "FitsCodec.h"
#include "PictureFile.h"
#include "ReduceStars.h"
#include "Release.h"
#include "WorkFileTwin.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

// The primary HDU of a file as the standard lays it out, read here on its own terms.
struct TPrimary
{
    QByteArray Cards;   // before END
    qint64 DataStart = 0;
    qint64 DataSize = 0;   // padding left out
    qint64 End = 0;        // where the next HDU starts
    int Bitpix = 0;
    qint64 Width = 0;
    qint64 Height = 0;
    std::optional<qint64> Blank;

    qint64 Bytes() const { return std::abs(Bitpix) / 8; }
};

qint64 Number(const QByteArray &Card)
{
    return Card.mid(10, 20).trimmed().toLongLong();
}

std::optional<TPrimary> PrimaryOf(const QByteArray &File)
{
    TPrimary Primary;
    qint64 Axes = 0;
    qint64 Size = 1;
    for (qint64 At = 0; At + 80 <= File.size(); At += 80) {
        const QByteArray Card = File.mid(At, 80);
        if (Card.startsWith("END     ")) {
            Primary.Cards = File.left(At);
            Primary.DataStart = (At / 2880 + 1) * 2880;
            Primary.DataSize = Axes == 0 ? 0 : Size * Primary.Bytes();
            Primary.End = Primary.DataStart + (Primary.DataSize + 2879) / 2880 * 2880;
            return Primary;
        }
        const QByteArray Key = Card.left(8).trimmed();
        if (Key == "BITPIX")
            Primary.Bitpix = int(Number(Card));
        else if (Key == "NAXIS")
            Axes = Number(Card);
        else if (Key.startsWith("NAXIS")) {
            const qint64 Length = Number(Card);
            Size *= Length;
            if (Key == "NAXIS1")
                Primary.Width = Length;
            if (Key == "NAXIS2")
                Primary.Height = Length;
        } else if (Key == "BLANK")
            Primary.Blank = Number(Card);
    }
    return std::nullopt;
}

QByteArray CardValue(const QByteArray &Cards, const char *Keyword)
{
    for (qint64 At = 0; At + 80 <= Cards.size(); At += 80)
        if (Cards.mid(At, 8) == QByteArray(Keyword).leftJustified(8, ' '))
            return Cards.mid(At + 10, 70);
    return {};
}

qint64 StoredAt(const QByteArray &File, const TPrimary &Primary, qint64 Offset)
{
    const char *At = File.constData() + Primary.DataStart + Offset * Primary.Bytes();
    switch (Primary.Bitpix) {
    case 8: return quint8(*At);
    case 16: return qFromBigEndian<qint16>(At);
    case 32: return qFromBigEndian<qint32>(At);
    default: return qFromBigEndian<qint64>(At);
    }
}

// Out is In treated inside Box (frame coordinates, the top row 0) over Planes planes.
void ExpectOnlyTheBoxChanged(const QByteArray &In, const QByteArray &Out, const TRect &Box, int Planes)
{
    const std::optional<TPrimary> Before = PrimaryOf(In);
    const std::optional<TPrimary> After = PrimaryOf(Out);
    ASSERT_TRUE(Before && After);
    ASSERT_EQ(Out.size() % 2880, 0);
    // Every card in its place, the checksums' values apart; then the HISTORY card.
    ASSERT_EQ(After->Cards.size(), Before->Cards.size() + 80);
    for (qint64 At = 0; At < Before->Cards.size(); At += 80) {
        const QByteArray Card = Before->Cards.mid(At, 80);
        if (Card.startsWith("CHECKSUM") || Card.startsWith("DATASUM "))
            EXPECT_EQ(After->Cards.mid(At, 10), Card.left(10));
        else
            EXPECT_EQ(After->Cards.mid(At, 80), Card) << "card " << At / 80;
    }
    EXPECT_TRUE(After->Cards.right(80).startsWith("HISTORY Quivan"));
    // The samples outside the box byte for byte, and the planes after those read.
    ASSERT_EQ(After->DataSize, Before->DataSize);
    const qint64 Width = Before->Width, Height = Before->Height, Bytes = Before->Bytes();
    qint64 Changed = 0;
    for (int Plane = 0; Plane < Planes; ++Plane)
        for (qint64 Y = 0; Y < Height; ++Y)
            for (qint64 X = 0; X < Width; ++X) {
                const qint64 Offset = (Plane * Height + (Height - 1 - Y)) * Width + X;
                const bool Same = In.mid(Before->DataStart + Offset * Bytes, Bytes) == Out.mid(After->DataStart + Offset * Bytes, Bytes);
                const bool Inside = X >= Box.X1 && X <= Box.X2 && Y >= Box.Y1 && Y <= Box.Y2;
                ASSERT_TRUE(Same || Inside) << "sample " << X << "," << Y << " outside the box";
                Changed += !Same;
                // BLANK stays BLANK and nothing else becomes BLANK.
                if (Before->Blank && Before->Bitpix > 0)
                    ASSERT_EQ(StoredAt(In, *Before, Offset) == *Before->Blank, StoredAt(Out, *After, Offset) == *Before->Blank)
                        << "sample " << X << "," << Y;
            }
    const qint64 Read = Planes * Width * Height * Bytes;
    EXPECT_EQ(Out.mid(After->DataStart + Read, After->DataSize - Read), In.mid(Before->DataStart + Read, Before->DataSize - Read));
    // Every HDU after the primary, byte for byte; bytes past the data that are no HDU are not
    // the file's, and go.
    const QByteArray Rest = In.mid(Before->End);
    EXPECT_EQ(Out.mid(After->End), Rest.startsWith("XTENSION= ") ? Rest : QByteArray());
    // Fresh checksums: the whole HDU sums to all ones, the data to DATASUM.
    const QByteArray Hdu = Out.left(After->End);
    const QByteArray Data = Out.mid(After->DataStart, After->End - After->DataStart);
    if (!CardValue(Before->Cards, "CHECKSUM").isEmpty())
        EXPECT_EQ(FitsSum(Hdu), 0xFFFFFFFFu);
    if (!CardValue(Before->Cards, "DATASUM").isEmpty())
        EXPECT_EQ(FitsString(After->Cards, "DATASUM"), QByteArray::number(FitsSum(Data)));
}

struct TTreated
{
    QByteArray Written;
    TRect Box;
    int Planes = 1;
};

// Loaded, treated by a click at (X, Y) as the window's click treats it, written as .fits.
TTreated ClickedAndWritten(const QString &Source, int X, int Y, const ScratchDir &Dir)
{
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Source, Loaded.Image);
    TTreated Treated;
    Treated.Box = ReleaseBox(Loaded.Frame, X, Y, X, Y, 8);
    Treated.Planes = Loaded.Image.Deep()->Channels;
    ReduceStars(Loaded.Frame, Loaded.Image, Treated.Box.X1, Treated.Box.Y1, Treated.Box.X2, Treated.Box.Y2,
                Extended(0.1));
    WritePictureFile(Loaded.Image, Dir.File("out.fits"));
    Treated.Written = ReadFile(Dir.File("out.fits"));
    return Treated;
}

} // namespace

TEST(FitsOutput, OurFixtureLosesOnlyWhatTheTreatmentChanged)
{
    ScratchDir Dir;
    const QByteArray Source = FitsWithExtensions();
    Dir.Write("in.fits", Source);
    const TTreated Treated = ClickedAndWritten(Dir.File("in.fits"), 20, 15, Dir);
    ExpectOnlyTheBoxChanged(Source, Treated.Written, Treated.Box, 1);
    EXPECT_NE(Treated.Written.mid(2880, 2400), Source.mid(2880, 2400)) << "the star was not treated";
    EXPECT_TRUE(Treated.Written.endsWith(FitsExtensionHdus()));
}

TEST(FitsOutput, EveryPublicFileLosesOnlyWhatTheTreatmentChanged)
{
    const QDir Folder(TestDataPath("fits"));
    if (!Folder.exists())
        GTEST_SKIP() << "no sample files";
    int Checked = 0;
    for (const QString &Name : Folder.entryList({"*.fit"}, QDir::Files)) {
        SCOPED_TRACE(Name.toStdString());
        ScratchDir Dir;
        TTreated Treated;
        try {
            Treated = ClickedAndWritten(Folder.filePath(Name), 5, 5, Dir);
        } catch (const QuivanError &) {
            continue;   // a file the reader refuses
        }
        ExpectOnlyTheBoxChanged(ReadFile(Folder.filePath(Name)), Treated.Written, Treated.Box, Treated.Planes);
        ++Checked;
    }
    EXPECT_GE(Checked, 10);
}

// The working-file twin carries the other HDUs too: a picture taken back from it writes the
// same file as the picture itself.
TEST(FitsOutput, TwinKeepsTheOtherHdus)
{
    ScratchDir Dir;
    Dir.Write("in.fits", FitsWithExtensions());
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Dir.File("in.fits"), Loaded.Image);
    ReduceStars(Loaded.Frame, Loaded.Image, 15, 10, 25, 20, Extended(0.1));
    WriteWorkFile(Loaded.Image, Dir.File("@.bmp"));
    EXPECT_TRUE(ReadFile(Dir.File("@.fits")).endsWith(FitsExtensionHdus()));
    // A working file is its owner's alone, the twin as the bitmap.
    for (const char *Name : {"@.bmp", "@.fits"})
        EXPECT_EQ(QFile::permissions(Dir.File(Name)) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions()) << Name;
    ExpectTakenBackSavesAlike(Loaded.Image, Dir, "@.bmp", {"fits"});
}

// The sum and its encoding as the checksum convention has them: a file whose checksums were
// written elsewhere sums to all ones, and its own CHECKSUM comes out of its sum again.
TEST(FitsOutput, ChecksumsAsTheConventionHasThem)
{
    const QString Path = TestDataPath("fits/m13.fit");
    if (!QFile::exists(Path))
        GTEST_SKIP() << "no sample files";
    const QByteArray File = ReadFile(Path);
    const std::optional<TPrimary> Primary = PrimaryOf(File);
    ASSERT_TRUE(Primary);
    const QByteArray Hdu = File.left(Primary->End);
    ASSERT_EQ(FitsSum(Hdu), 0xFFFFFFFFu);
    const QByteArray Data = Hdu.mid(Primary->DataStart);
    EXPECT_EQ(FitsString(Primary->Cards, "DATASUM"), QByteArray::number(FitsSum(Data)));
    const QByteArray Checksum = FitsString(Primary->Cards, "CHECKSUM");
    QByteArray Zeroed = Hdu.left(Primary->DataStart);
    Zeroed.replace(Zeroed.indexOf(Checksum), 16, QByteArray(16, '0'));
    EXPECT_EQ(FitsChecksumText(FitsSum(Zeroed, FitsSum(Data))), Checksum);
}

// Rows written into a file, band by band on every core, give the bytes and the sum they give
// written in turn into memory: after a header still in the toolkit's buffer, rows whose bytes
// lie across the 4-byte words, bands of one row, and the bytes written after them.
TEST(FitsOutput, RowsSideBySideAreTheRowsInTurn)
{
    struct RowsCase { const char *Name; qint64 Rows; qsizetype RowBytes; };
    const RowsCase RowsCases[] = {
        {"rows across the words", 4001, 7},
        {"rows of one byte", 3000, 1},
        {"rows wider than a band", 3, 1500001},
        {"no rows", 0, 5},
    };
    const QByteArray Head("HEAD+"), Tail("tail");
    ScratchDir Dir;
    for (const RowsCase &C : RowsCases) {
        SCOPED_TRACE(C.Name);
        const auto Put = [&](qint64 Row, char *To) {
            for (qsizetype X = 0; X < C.RowBytes; ++X)
                To[X] = char((Row * 131 + X * 29 + (Row * X) % 251) & 0xFF);
        };
        const auto WriteInto = [&](QIODevice &Device, quint32 &Sum) {
            Device.write(Head);
            TSummedOutput Out(Device, true);
            const bool Written = Out.WriteRows(C.Rows, C.RowBytes, Put) && Out.Write(Tail);
            Sum = Out.Sum();
            return Written;
        };
        QBuffer Memory;
        Memory.open(QIODevice::ReadWrite);
        quint32 MemorySum = 0, FileSum = 0;
        ASSERT_TRUE(WriteInto(Memory, MemorySum));
        QFile File(Dir.File("rows.bin"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(WriteInto(File, FileSum));
        File.close();
        const QByteArray Written = ReadFile(Dir.File("rows.bin"));
        ASSERT_EQ(Written.size(), Memory.data().size());
        EXPECT_TRUE(Written == Memory.data());
        EXPECT_TRUE(Written.endsWith(Tail));
        // The sum of the data, each byte at its place in the words, worked out a byte at a time.
        quint64 Expected = 0;
        const QByteArray Data = Written.mid(Head.size());
        for (qsizetype I = 0; I < Data.size(); ++I)
            Expected += quint64(quint8(Data[I])) << (8 * (3 - I % 4));
        while (Expected >> 32)
            Expected = (Expected & 0xFFFFFFFF) + (Expected >> 32);
        EXPECT_EQ(FileSum, quint32(Expected));
        EXPECT_EQ(MemorySum, quint32(Expected));
    }
}

// A treated whole sample never lands on BLANK: it goes to the nearest stored value beside it,
// and a BLANK sample stays as it is.
TEST(FitsOutput, TreatedSamplesStepAroundBlank)
{
    struct Case { const char *Name; qint64 Blank; qint16 Before; Extended Physical; qint16 After; };
    const Case Cases[] = {
        {"rounds to BLANK from above", 5, 0, Extended(5.2), 6},
        {"rounds to BLANK from below", 5, 0, Extended(4.8), 4},
        {"exactly BLANK", 5, 0, 5, 6},
        {"clamped onto BLANK at the top", 32767, 0, 40000, 32766},
        {"clamped onto BLANK at the bottom", -32768, 0, -40000, -32767},
        {"BLANK sample stays", 5, 5, 1000, 5},
        {"other values untouched", 5, 0, 9, 9},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        TDeepLayer Layer;
        Layer.Samples = TSampleVector<qint16>{C.Before};
        Layer.Rule.Blank = C.Blank;
        Layer.SetPhysical(0, C.Physical);
        EXPECT_EQ(std::get<TSampleVector<qint16>>(Layer.Samples)[0], C.After);
    }
}

namespace {

// Treated at (X, Y), written plain and compressed; the compressed file reads back as the
// plain one does.
void ExpectCompressedReadsBackEqual(const QString &Source, int X, int Y)
{
    ScratchDir Dir;
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Source, Loaded.Image);
    const TRect Box = ReleaseBox(Loaded.Frame, X, Y, X, Y, 8);
    ReduceStars(Loaded.Frame, Loaded.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Extended(0.1));
    WritePictureFile(Loaded.Image, Dir.File("out.fits"));
    WritePictureFile(Loaded.Image, Dir.File("out.fits.fz"));
    EXPECT_LT(QFileInfo(Dir.File("out.fits.fz")).size(), QFileInfo(Dir.File("out.fits")).size() + 2 * 2880);
    LoadedFrame Plain, Packed;
    Plain.Frame.LoadFromFile(Dir.File("out.fits"), Plain.Image);
    const TLoadedFile Read = Packed.Frame.LoadFromFile(Dir.File("out.fits.fz"), Packed.Image);
    EXPECT_EQ(Read.Format->Id, TFormatId::CompressedFits);
    ExpectSameLayer(*Plain.Image.Deep(), *Packed.Image.Deep());
    EXPECT_EQ(FirstDifference(Plain.Image.Picture(), Packed.Image.Picture()), "identical");
    // The plain file written from the compressed one is the plain file itself.
    WritePictureFile(Packed.Image, Dir.File("again.fits"));
    WritePictureFile(Plain.Image, Dir.File("plain-again.fits"));
    EXPECT_EQ(ReadFile(Dir.File("again.fits")), ReadFile(Dir.File("plain-again.fits")));
}

// The fixture with extensions, loaded and written compressed in Dir: the bytes written.
QByteArray CompressedFixture(const ScratchDir &Dir)
{
    Dir.Write("in.fits", FitsWithExtensions());
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Dir.File("in.fits"), Loaded.Image);
    WritePictureFile(Loaded.Image, Dir.File("in.fits.fz"));
    return ReadFile(Dir.File("in.fits.fz"));
}

} // namespace

// A compressed picture's checksums: its compressed HDU sums to all ones, and their cards say
// nothing of the hour they were written, so that the same picture gives the same bytes at
// any time.
TEST(FitsOutput, CompressedChecksumsAreTheSameAtAnyTime)
{
    ScratchDir Dir;
    const QByteArray File = CompressedFixture(Dir);
    const std::optional<TPrimary> Primary = PrimaryOf(File);
    ASSERT_TRUE(Primary);
    qint64 HeaderEnd = -1;
    for (qint64 At = Primary->End; At + 80 <= File.size() && HeaderEnd < 0; At += 80)
        if (File.mid(At, 8) == "END     ")
            HeaderEnd = (At / 2880 + 1) * 2880;
    ASSERT_GT(HeaderEnd, 0);
    const QByteArray Header = File.mid(Primary->End, HeaderEnd - Primary->End);
    const qsizetype Checksum = Header.indexOf("CHECKSUM= '"), DataSum = Header.indexOf("DATASUM = '");
    ASSERT_GE(Checksum, 0);
    ASSERT_GE(DataSum, 0);
    EXPECT_EQ(Header.mid(Checksum, 80).trimmed(), "CHECKSUM= '" + Header.mid(Checksum + 11, 16) + "'   / HDU checksum");
    EXPECT_TRUE(Header.mid(DataSum, 80).trimmed().endsWith("/ data unit checksum"));
    const auto Value = [&](const char *Key) {
        const qsizetype At = Header.indexOf(QByteArray(Key).leftJustified(8, ' ') + "= ");
        return At < 0 ? 0 : Number(Header.mid(At, 80));
    };
    const qint64 DataSize = Value("NAXIS1") * Value("NAXIS2") + Value("PCOUNT");
    EXPECT_EQ(FitsSum(File.mid(Primary->End, HeaderEnd - Primary->End + (DataSize + 2879) / 2880 * 2880)), 0xFFFFFFFFu);
}

// Whole and real samples alike: nothing is lost to the compression.
TEST(FitsOutput, CompressedOutputReadsBackEqual)
{
    ScratchDir Dir;
    Dir.Write("in.fits", FitsWithExtensions());
    ExpectCompressedReadsBackEqual(Dir.File("in.fits"), 20, 15);
    std::vector<float> Reals;
    for (int I = 0; I < 24 * 16; ++I)
        Reals.push_back(I == 50 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * float(I % 37) + (I == 200 ? 90.f : 0.f));
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", "-32").Card("NAXIS", "2").Card("NAXIS1", "24").Card("NAXIS2", "16")
        .Card("CHECKSUM", "'0000000000000000'").End().Bytes(BigEndian(Reals)).PadToBlock();
    Dir.Write("reals.fits", Fits.Build());
    ExpectCompressedReadsBackEqual(Dir.File("reals.fits"), 8, 8);
}

TEST(FitsOutput, EveryPublicFileReadsBackEqualCompressed)
{
    const QDir Folder(TestDataPath("fits"));
    if (!Folder.exists())
        GTEST_SKIP() << "no sample files";
    for (const QString &Name : Folder.entryList({"*.fit"}, QDir::Files)) {
        SCOPED_TRACE(Name.toStdString());
        try {
            LoadedFrame Probe;
            Probe.Frame.LoadFromFile(Folder.filePath(Name), Probe.Image);
        } catch (const QuivanError &) {
            continue;
        }
        ExpectCompressedReadsBackEqual(Folder.filePath(Name), 5, 5);
    }
}

// A few compressed bytes can claim any size: a claim past what a plain file may hold is
// refused before anything is made of it, as is a compressed image the library cannot read.
TEST(FitsOutput, ForgedCompressedFilesAreRefused)
{
    ScratchDir Dir;
    const QByteArray Packed = CompressedFixture(Dir);
    const auto Forged = [&](const char *Card, const QByteArray &Value) {
        QByteArray Bytes = Packed;
        const qsizetype At = Bytes.indexOf(Card);
        EXPECT_GE(At, 0) << Card;
        Bytes.replace(At + 10, 20, Value.rightJustified(20, ' '));
        return Bytes;
    };
    const QByteArray Heap = Packed.left(Packed.size() - FitsExtensionHdus().size() - 2880);
    struct Case { const char *Name; QByteArray File; const char *Refusal; };
    const Case Cases[] = {
        {"one axis past the largest picture", Forged("ZNAXIS1 =", "1000000000"), "trop grande"},
        {"both axes past it together", Forged("ZNAXIS2 =", "10000000"), "trop grande"},
        {"no length", Forged("ZNAXIS1 =", "0"), "sans dimensions"},
        {"tiles of no height", Forged("ZTILE2  =", "0"), "tuiles compressées incorrectes"},
        {"a control character in a card", Forged("ZNAXIS  =", QByteArray("\0     2", 7)), "en-tête d'image compressée"},
        {"tiles cut short", Heap + QByteArray(2880, '\0'), "Fichier FITS incorrect"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Again;
        EXPECT_TRUE(RefusalOf([&] { Again.Frame.LoadPicture(ReadFitsBytes(C.File), Again.Image); }).contains(C.Refusal));
    }
}

// The library reads a compressed HDU's sizes and descriptors as they stand, and its heap from
// the buffer it is handed: each card it takes them from is read here strictly, and the heap
// and every tile held inside the HDU, or the file is refused. The frame is wide and noisy
// enough for its heap to run over several blocks, past what a HDU without its heap would hold.
TEST(FitsOutput, CompressedSizesAreCheckedBeforeTheLibraryReadsThem)
{
    constexpr int Width = 200, Height = 150;
    std::vector<qint16> Noise(std::size_t(Width) * Height);
    for (std::size_t I = 0; I < Noise.size(); ++I)
        Noise[I] = qint16(I * 2654435761u >> 20);
    LoadedFrame Loaded;
    Loaded.Frame.LoadPicture(ReadFitsBytes(FitsBuilder::Unsigned16(Width, Height).End().Bytes(BigEndian(Noise)).PadToBlock().Build()),
                             Loaded.Image);
    ScratchDir Dir;
    WritePictureFile(Loaded.Image, Dir.File("in.fits.fz"));
    const QByteArray Packed = ReadFile(Dir.File("in.fits.fz"));
    const qsizetype Table = Packed.indexOf("XTENSION= 'BINTABLE'");
    ASSERT_GT(Table, 0);
    const auto CardAt = [&](const char *Keyword) {
        const qsizetype At = Packed.indexOf(Keyword, Table);
        EXPECT_GE(At, 0) << Keyword;
        return At;
    };
    ASSERT_GT(FitsInteger(Packed.mid(Table, 2880), "PCOUNT"), 3 * 2880) << "a heap of several blocks";
    const auto WithCard = [&](const char *Keyword, const QByteArray &Card) {
        QByteArray Bytes = Packed;
        Bytes.replace(CardAt(Keyword), 80, Card.leftJustified(80, ' '));
        return Bytes;
    };
    qsizetype DataStart = Table;
    while (!Packed.mid(DataStart, 8).startsWith("END     "))
        DataStart += 80;
    DataStart = (DataStart / 2880 + 1) * 2880;
    const auto WithDescriptor = [&](quint32 Count, quint32 Offset) {
        QByteArray Bytes = Packed;
        qToBigEndian<quint32>(Count, Bytes.data() + DataStart);
        qToBigEndian<quint32>(Offset, Bytes.data() + DataStart + 4);
        return Bytes;
    };
    const QByteArray Pcount = Packed.mid(CardAt("PCOUNT  ="), 80);
    // The first tile's Rice codes after its first sample: a block coded with no split bits, then
    // zeros that never end its first sample.
    const quint32 FirstCount = qFromBigEndian<quint32>(Packed.constData() + DataStart);
    const quint32 FirstOffset = qFromBigEndian<quint32>(Packed.constData() + DataStart + 4);
    const qsizetype Heap = DataStart + 8 * qsizetype(FitsInteger(Packed.mid(Table, 2880), "NAXIS2"));
    QByteArray ZeroCodes = Packed;
    ZeroCodes.replace(Heap + FirstOffset + 2, FirstCount - 2, "\x10" + QByteArray(FirstCount - 3, '\0'));
    struct Case { const char *Name; QByteArray File; const char *Refusal; };
    const Case Cases[] = {
        {"PCOUNT's = one column late", WithCard("PCOUNT  =", "PCOUNT   =" + Pcount.mid(9, 70)), "en-tête d'image compressée incorrect"},
        {"no PCOUNT", WithCard("PCOUNT  =", "COMMENT no heap size"), "Fichier FITS incorrect"},
        {"PCOUNT below zero", WithCard("PCOUNT  =", "PCOUNT  =                   -8"), "Fichier FITS incorrect"},
        {"PCOUNT not a whole number", WithCard("PCOUNT  =", "PCOUNT  =  " + Pcount.mid(10, 20).trimmed() + ".5"),
         "tuiles compressées incorrectes"},
        {"NAXIS2 not a whole number", WithCard("NAXIS2  =", "NAXIS2  =                150x0"), "tuiles compressées incorrectes"},
        {"THEAP past the file", WithCard("HISTORY ", "THEAP   =           2000000000"), "tuiles compressées incorrectes"},
        {"THEAP inside the table", WithCard("HISTORY ", "THEAP   =                    4"), "tuiles compressées incorrectes"},
        {"a descriptor past the heap", WithDescriptor(16, 0x7FFFFFF0), "tuiles compressées incorrectes"},
        {"a descriptor running past the heap", WithDescriptor(0x10000000, 0), "tuiles compressées incorrectes"},
        {"a descriptor below zero", WithDescriptor(16, 0xFFFFFFF0), "tuiles compressées incorrectes"},
        // The library's Rice decoder looks for the end of its codes only between blocks.
        {"a Rice tile cut short", WithDescriptor(FirstCount / 2, FirstOffset), "tuiles compressées incorrectes"},
        {"a Rice sample that never ends", ZeroCodes, "tuiles compressées incorrectes"},
        {"blocks of no samples", WithCard("ZVAL1   =", "ZVAL1   =                    0"), "tuiles compressées incorrectes"},
        {"ZVAL1 given twice", WithCard("HISTORY ", "ZVAL1   =                   16"), "en-tête d'image compressée incorrect"},
        {"rows other than the tiles", WithCard("ZTILE2  =", "ZTILE2  =                    2"), "tuiles compressées incorrectes"},
        {"a tile left uncompressed longer than a tile",
         WithCard("TTYPE1  =", "TTYPE1  = 'UNCOMPRESSED_DATA'"), "tuiles compressées incorrectes"},
        // Their decoders are not told where their input ends.
        {"HCOMPRESS tiles", WithCard("ZCMPTYPE=", "ZCMPTYPE= 'HCOMPRESS_1'"), "compression HCOMPRESS_1 non prise en charge"},
        {"PLIO tiles", WithCard("ZCMPTYPE=", "ZCMPTYPE= 'PLIO_1'"), "compression PLIO_1 non prise en charge"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Again;
        LoadPicture(Again, SolidPicture(3, 3, 0xABCDEF));
        const QString Message = RefusalOf([&] { Again.Frame.LoadPicture(ReadFitsBytes(C.File), Again.Image); });
        EXPECT_TRUE(Message.contains(C.Refusal)) << Message.toStdString();
        EXPECT_EQ(ColourAt(Again.Image.Picture(), 2, 2), 0xABCDEFu) << "the picture shown stays";
    }
    LoadedFrame Whole;
    Whole.Frame.LoadPicture(ReadFitsBytes(Packed), Whole.Image);
    EXPECT_EQ(Whole.Image.Width(), Width) << "the file as written reads";
    // The library reads whole blocks, past the end of one that stops with the heap.
    const qint64 HeapEnd = Heap + FitsInteger(Packed.mid(Table, 2880), "PCOUNT");
    ASSERT_NE(HeapEnd % 2880, 0);
    LoadedFrame Short;
    Short.Frame.LoadPicture(ReadFitsBytes(Packed.left(HeapEnd)), Short.Image);
    EXPECT_EQ(Short.Image.Picture(), Whole.Image.Picture()) << "a last block cut after the heap";
}

// Reals go out as gzip tiles; a tile whose gzip header never ends (its extra field longer than
// the tile) once kept the library reallocating for ever.
TEST(FitsOutput, GzipTileCutShortIsRefused)
{
    ScratchDir Dir;
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", "-32").Card("NAXIS", "2").Card("NAXIS1", "8").Card("NAXIS2", "4").End()
        .Bytes(BigEndian(std::vector<float>(32, 2.5f))).PadToBlock();
    LoadedFrame Loaded;
    Loaded.Frame.LoadPicture(ReadFitsBytes(Fits.Build()), Loaded.Image);
    WritePictureFile(Loaded.Image, Dir.File("reals.fits.fz"));
    QByteArray Packed = ReadFile(Dir.File("reals.fits.fz"));
    const qsizetype Tile = Packed.indexOf(QByteArray("\x1f\x8b\x08", 3), 2 * 2880);
    ASSERT_GT(Tile, 0);
    Packed[Tile + 3] = 0x04;   // an extra field follows, of 65535 bytes
    Packed[Tile + 10] = char(0xFF);
    Packed[Tile + 11] = char(0xFF);
    // The library reads the column's name in any case.
    const qsizetype Name = Packed.indexOf("'COMPRESSED_DATA'");
    ASSERT_GT(Name, 0);
    for (const char *Column : {"'COMPRESSED_DATA'", "'Compressed_Data'"}) {
        SCOPED_TRACE(Column);
        Packed.replace(Name, 17, Column);
        LoadedFrame Again;
        EXPECT_TRUE(RefusalOf([&] { Again.Frame.LoadPicture(ReadFitsBytes(Packed), Again.Image); }).contains("tuiles compressées incorrectes"));
    }
}

// A FITS converted to FITS with no step streams its data a band at a time: every kind of file
// gives what a load and a save give, or the same refusal.
TEST(FitsOutput, StreamedCopyIsTheSavedLoad)
{
    std::vector<qint16> Long(std::size_t(700) * 1000);
    for (std::size_t I = 0; I < Long.size(); ++I)
        Long[I] = qint16(I * 7919 % 65536 - 32768);
    const QByteArray Abcd = BigEndian<qint16>({1, 2, 3, 4});
    const auto Header2x2 = [](const std::string &Bitpix) {
        return FitsBuilder().Card("SIMPLE", "T").Card("BITPIX", Bitpix).Card("NAXIS", "2").Card("NAXIS1", "2").Card("NAXIS2", "2");
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char *, QByteArray> Files[] = {
        {"bands and a part", FitsBuilder::Unsigned16(700, 1000).End().Bytes(BigEndian(Long)).PadToBlock().Build()},
        {"extensions and checksums", FitsWithExtensions()},
        {"planes after the first", Header2x2("16").Card("NAXIS", "3").Card("NAXIS3", "2").End().Bytes(Abcd + Abcd).Build()},
        {"planes claimed past the file", Header2x2("16").Card("NAXIS", "3").Card("NAXIS3", "9").End().Bytes(Abcd + Abcd).Build()},
        {"colour", Header2x2("16").Card("NAXIS", "3").Card("NAXIS3", "3").End().Bytes(Abcd + Abcd + Abcd).PadToBlock().Build()},
        {"every sample BLANK", Header2x2("16").Card("BZERO", "32768").Card("BLANK", "1").End().Bytes(BigEndian<qint16>({1, 1, 1, 1})).Build()},
        {"one sample not BLANK", Header2x2("16").Card("BZERO", "32768").Card("BLANK", "1").End().Bytes(BigEndian<qint16>({1, 1, 1, 2})).Build()},
        {"unsigned counts, BLANK out of their range", Header2x2("16").Card("BLANK", "-1").End().Bytes(BigEndian<qint16>({-1, -1, -1, -1})).Build()},
        {"every real NaN", Header2x2("-32").End().Bytes(BigEndian<float>({NaN, NaN, NaN, NaN})).Build()},
        {"reals, NaN kept", Header2x2("-32").End().Bytes(BigEndian<float>({NaN, 1.5f, -0.0f, NaN})).Build()},
        {"data cut short", Header2x2("16").End().Bytes(Abcd.left(6)).Build()},
        {"no END", FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "2").PadToBlock().Bytes(Abcd).Build()},
    };
    ScratchDir Dir;
    for (const auto &[Name, Bytes] : Files) {
        SCOPED_TRACE(Name);
        Dir.Write("in.fits", Bytes);
        EXPECT_EQ(ExpectStreamedCopyIsTheSavedLoad(Dir.File("in.fits"), Dir), std::string(Name) != "no END");
    }
}

// A compressed file is written only when it reads back as the image it was given. The
// sources were found by fuzzing, each read by the compression library otherwise than here: a
// 3-axis image with bytes after END in its first block and after its data (it came out with an
// axis left blank); a header with a control character (the library divided by zero); a card
// that starts with END without being END (the library took the data to start a block early);
// NAXIS and the scaling given twice (the library took the first and read past the data); a
// THEAP card far out (the library grew its memory to gigabytes). Each reads back equal, value
// for value, or is refused with nothing written.
TEST(FitsOutput, CompressedOutputReadsBackOrIsNotWritten)
{
    const char *Seeds[] = {"compressed-axis-left-blank.fits", "unprintable-header.fits", "card-starting-with-end.fits",
                           "shape-cards-twice.fits", "heap-far-out.fits"};
    for (const char *Seed : Seeds) {
        SCOPED_TRACE(Seed);
        ScratchDir Dir;
        LoadedFrame Loaded;
        Loaded.Frame.LoadFromFile(QStringLiteral(QUIVAN_SOURCE "/fuzz/seeds/fuzz_fits_write/") + Seed, Loaded.Image);
        QString Refusal;
        try {
            WritePictureFile(Loaded.Image, Dir.File("odd.fits.fz"));
        } catch (const QuivanError &Error) {
            Refusal = Error.Message();
        }
        if (!QFileInfo::exists(Dir.File("odd.fits.fz"))) {
            EXPECT_TRUE(Refusal.contains("impossible de les compresser")) << Refusal.toStdString();
            continue;
        }
        LoadedFrame Again;
        Again.Frame.LoadFromFile(Dir.File("odd.fits.fz"), Again.Image);
        ASSERT_EQ(std::pair(Again.Frame.LastX, Again.Frame.LastY), std::pair(Loaded.Frame.LastX, Loaded.Frame.LastY));
        int Differ = 0;
        for (int X = 0; X <= Loaded.Frame.LastX; ++X)
            for (int Y = 0; Y <= Loaded.Frame.LastY; ++Y)
                Differ += Again.Frame.Data[X][Y] != Loaded.Frame.Data[X][Y];
        EXPECT_EQ(Differ, 0);
    }
}

// Found by fuzzing, compressed images the compression library reads otherwise than this
// reader: a ZNAXIS of 0 with axis lengths after it (the library read through a null pointer),
// and "TTYPE1 `=", which the library takes for TTYPE1 (it inflated a gzip tile this reader
// had not checked, without end). Both are refused before the library runs.
TEST(FitsOutput, CompressedImageTheLibraryWouldMisreadIsRefused)
{
    const struct
    {
        const char *Seed;
        const char *Message;
    } Cases[] = {
        {"axes-zero-with-lengths.fz", "image compressée sans dimensions ou trop grande"},
        {"keyword-followed-by-junk.fz", "en-tête d'image compressée incorrect"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Seed);
        LoadedFrame Loaded;
        LoadPicture(Loaded, SolidPicture(2, 2, 0x123456));
        const QString Path = QStringLiteral(QUIVAN_SOURCE "/fuzz/seeds/fuzz_fz/") + C.Seed;
        EXPECT_EQ(RefusalOf([&] { Loaded.Frame.LoadFromFile(Path, Loaded.Image); }),
                  QStringLiteral("Fichier FITS incorrect (%1) : %2").arg(QFileInfo(Path).absoluteFilePath(), C.Message));
        EXPECT_EQ(Loaded.Frame.LastX, 1) << "the frame keeps its values";
    }
}


// A line of history a card each, one too long going on in the next card at its last blank that
// fits, indented; a word longer than a card is cut where the card ends.
TEST(FitsOutput, HistoryLinesBecomeCards)
{
    const QString Long = QStringLiteral("box 1,2 to 3,4 (from 0, y down): sensitivity 10, target dark, strength 100");
    const QString Word = QString(100, u'x');
    struct Case { const char *Name; QStringList Lines; QList<QByteArray> Texts; };
    const Case Cases[] = {
        {"none", {}, {}},
        {"short", {"Auto: radius 8"}, {"Auto: radius 8"}},
        {"two lines", {"a", "b"}, {"a", "b"}},
        {"cut at a blank", {Long},
         {"box 1,2 to 3,4 (from 0, y down): sensitivity 10, target dark, strength", "  100"}},
        {"a word longer than a card", {Word}, {QByteArray(72, 'x'), "  " + QByteArray(28, 'x')}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QByteArray Cards = HistoryCards(C.Lines);
        ASSERT_EQ(Cards.size(), 80 * C.Texts.size());
        for (qsizetype I = 0; I < C.Texts.size(); ++I)
            EXPECT_EQ(Cards.mid(80 * I, 80), ("HISTORY " + C.Texts[I]).leftJustified(80, ' '));
    }
}

// A written FITS file names the program and its version, then the steps given it.
TEST(FitsOutput, HistoryNamesTheProgramThenTheSteps)
{
    ScratchDir Dir;
    PictureHolder Image;
    Image.Assign(SolidPicture(4, 3, 0x404040));
    WritePictureFile(Image, Dir.File("out.fits"), {"Auto: radius 8"});
    const QByteArray Written = ReadFile(Dir.File("out.fits"));
    const qsizetype First = Written.indexOf("HISTORY");
    ASSERT_GE(First, 0);
    EXPECT_EQ(Written.mid(First, 160), QByteArray("HISTORY Quivan " QUIVAN_VERSION_TEXT).leftJustified(80, ' ')
                                           + QByteArray("HISTORY Auto: radius 8").leftJustified(80, ' '));
}
