/*
 * Builds the inputs the tests share and compares what comes back from loading, copying and saving
 * them. FITS bytes are put together card by card in memory, pictures and frames come from plain
 * values, and scratch folders hold what has to pass through a real file. The comparison helpers
 * run both routes, catch a refusal as its message, and compare the results only when both routes
 * were accepted.
 */
#include "Fixtures.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FitsPicture.h"
#include "PictureFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <csignal>
#include <map>
#include <cstring>
#include <tuple>
#include <variant>
#include <gtest/gtest.h>

QString TestDataPath(const QString &Relative)
{
    return QStringLiteral(QUIVAN_TESTDATA "/") + Relative;
}

ScratchDir::ScratchDir()
{
    // A folder that could not be made is reported only through isValid, so without this throw the
    // test would go on with no folder to write in.
    if (!FDir.isValid())
        throw std::runtime_error("no temporary folder");
}

QString ScratchDir::File(const QString &Name) const
{
    return FDir.filePath(Name);
}

void ScratchDir::Write(const QString &Name, const QByteArray &Bytes) const
{
    QFile Out(File(Name));
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write a fixture");
}

// An unreadable file gives the same empty array as an empty one, so a caller that must tell them
// apart has to check existence itself.
QByteArray ReadFile(const QString &Path)
{
    QFile In(Path);
    if (!In.open(QIODevice::ReadOnly))
        return {};
    return In.readAll();
}

// The previous limit and handler are saved before anything changes. Ignoring SIGXFSZ matters: by
// default the signal ends the process, whereas ignored it lets the write past the limit fail with
// an error the tested code can report.
WritesCutShort::WritesCutShort()
{
    getrlimit(RLIMIT_FSIZE, &FPrevious);
    FPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = FPrevious;
    // Only the soft limit drops to 100 bytes. The hard limit stays, so the destructor can raise
    // the soft one again without privileges.
    Limit.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &Limit);
}

WritesCutShort::~WritesCutShort()
{
    setrlimit(RLIMIT_FSIZE, &FPrevious);
    std::signal(SIGXFSZ, FPreviousHandler);
}

// The header is left open so that a test can add cards of its own; End() must follow before any
// pixels.
FitsBuilder FitsBuilder::Unsigned16(int Width, int Height)
{
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "2");
    Fits.Card("NAXIS1", std::to_string(Width)).Card("NAXIS2", std::to_string(Height)).Card("BZERO", "32768");
    return Fits;
}

FitsBuilder &FitsBuilder::Card(const std::string &Keyword, const std::string &Value)
{
    // The keyword is padded or cut to 8 characters, so that "= " falls in columns 9 and 10, where
    // FITS expects the value indicator.
    std::string Text = Keyword;
    Text.resize(8, ' ');
    return RawCard(Text + "= " + Value);
}

FitsBuilder &FitsBuilder::RawCard(const std::string &Text)
{
    std::string Card = Text.substr(0, 80);
    Card.resize(80, ' ');
    FBytes.append(Card.data(), 80);
    return *this;
}

FitsBuilder &FitsBuilder::End()
{
    RawCard("END");
    return PadToBlock();
}

// Fills with spaces, which suits a header; the extension data below is padded with zero bytes
// instead. A length already on a block boundary, zero included, gets nothing.
FitsBuilder &FitsBuilder::PadToBlock()
{
    while (FBytes.size() % 2880 != 0)
        FBytes.append(" ");
    return *this;
}

// Values go out as stored, with no BZERO applied: under Unsigned16's header a 0 here means 32768,
// and -32768 means 0.
FitsBuilder &FitsBuilder::Int16(std::initializer_list<int> Values)
{
    for (const int Value : Values) {
        char Pair[2];
        qToBigEndian<quint16>(quint16(Value), Pair);
        FBytes.append(Pair, 2);
    }
    return *this;
}

FitsBuilder &FitsBuilder::Bytes(const QByteArray &Raw)
{
    FBytes.append(Raw);
    return *this;
}

Bitmap24 MakePicture(int Width, int Height, const std::vector<unsigned> &Colours)
{
    Bitmap24 Picture(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            // at() throws when fewer colours are given than the picture has pixels.
            const unsigned Colour = Colours.at(std::size_t(Y) * Width + X);
            std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
            // Pixels are held blue first: 0x102030 is stored as 30, 20, 10 in hexadecimal.
            // ColourAt puts them back in the same order.
            Pixel[0] = std::uint8_t(Colour);
            Pixel[1] = std::uint8_t(Colour >> 8);
            Pixel[2] = std::uint8_t(Colour >> 16);
        }
    return Picture;
}

Bitmap24 SolidPicture(int Width, int Height, unsigned Colour)
{
    return MakePicture(Width, Height, std::vector<unsigned>(std::size_t(Width) * Height, Colour));
}

unsigned ColourAt(const Bitmap24 &Picture, int X, int Y)
{
    const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
    return unsigned(Pixel[0]) | unsigned(Pixel[1]) << 8 | unsigned(Pixel[2]) << 16;
}

void LoadPicture(LoadedFrame &Loaded, const Bitmap24 &Picture)
{
    ScratchDir Dir;
    WriteBmpFile(Picture, Dir.File("picture.bmp"));
    Loaded.Frame.LoadFromFile(Dir.File("picture.bmp"), Loaded.Image);
}

// Only a QuivanError counts as a refusal; any other exception passes through to the caller.
// ADD_FAILURE does not stop the function, hence the text returned after it.
QString RefusalOf(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const QuivanError &Error) {
        return Error.Message();
    }
    ADD_FAILURE() << "accepted";
    return QStringLiteral("(accepted)");
}

// Any values at all: a table of the distinct ones, each pixel coded by its place in it.
TFrameData FrameValues(int Width, int Height, const std::function<Extended(int, int)> &Value)
{
    TTabledValues<std::uint32_t> Values;
    Values.Codes = AllocateLargeBlock<std::uint32_t>(std::size_t(Width) * std::size_t(Height));
    std::map<Extended, std::uint32_t> CodeOf;
    for (int X = 0; X < Width; ++X)
        for (int Y = 0; Y < Height; ++Y) {
            const Extended V = Value(X, Y);
            // The code offered is the table's size before the value is added, which is the index
            // it will take. Values 5, 7, 5 give the table {5, 7} and the codes 0, 1, 0.
            const auto [Place, New] = CodeOf.try_emplace(V, std::uint32_t(Values.Table.size()));
            if (New)
                Values.Table.push_back(V);
            // Codes run column by column: with a height of 3, pixel (2, 1) is at 2 * 3 + 1 = 7.
            Values.Codes[std::size_t(X) * std::size_t(Height) + std::size_t(Y)] = Place->second;
        }
    return TFrameData(Width, Height, std::move(Values));
}

std::string FirstDifference(const Bitmap24 &Expected, const Bitmap24 &Actual)
{
    if (Expected.Width() != Actual.Width() || Expected.Height() != Actual.Height())
        return "sizes differ";
    for (int Y = 0; Y < Expected.Height(); ++Y)
        for (int X = 0; X < Expected.Width(); ++X)
            if (ColourAt(Expected, X, Y) != ColourAt(Actual, X, Y)) {
                char Text[96];
                std::snprintf(Text, sizeof Text, "first difference at (%d, %d): %06X expected, %06X found", X, Y,
                              ColourAt(Expected, X, Y), ColourAt(Actual, X, Y));
                return Text;
            }
    return "identical";
}

namespace {

// Values right-aligned to column 30, as the standard's fixed format has them.
std::string Fixed(const std::string &Value)
{
    // Keyword and "= " take 10 columns, so a field 20 wide ends at column 30: "T" gets 19 spaces
    // before it.
    return std::string(Value.size() < 20 ? 20 - Value.size() : 0, ' ') + Value;
}

} // namespace

QByteArray FitsExtensionHdus()
{
    FitsBuilder Hdus;
    Hdus.Card("XTENSION", "'IMAGE   '           / an image extension").Card("BITPIX", Fixed("8"))
        .Card("NAXIS", Fixed("2")).Card("NAXIS1", Fixed("3")).Card("NAXIS2", Fixed("2")).Card("PCOUNT", Fixed("0"))
        .Card("GCOUNT", Fixed("1")).Card("EXTNAME", "'MASK    '").End().Bytes(QByteArray("\x01\x02\x03\x04\x05\x06", 6));
    // The image is 3 x 2 samples of one byte, 6 bytes in all, and zeros complete its block so that
    // the next header starts on a boundary.
    Hdus.Bytes(QByteArray(2880 - 6, '\0'));
    Hdus.Card("XTENSION", "'BINTABLE'           / a table").Card("BITPIX", Fixed("8")).Card("NAXIS", Fixed("2"))
        .Card("NAXIS1", Fixed("4")).Card("NAXIS2", Fixed("2")).Card("PCOUNT", Fixed("0")).Card("GCOUNT", Fixed("1"))
        .Card("TFIELDS", Fixed("1")).Card("TTYPE1", "'COUNT   '").Card("TFORM1", "'1J      '").End()
        .Bytes(BigEndian<qint32>({42, -7}));
    Hdus.Bytes(QByteArray(2880 - 8, '\0'));
    return Hdus.Build();
}

QByteArray FitsWithExtensions()
{
    constexpr int Width = 40, Height = 30;
    FitsBuilder Fits;
    Fits.Card("SIMPLE", Fixed("T")).Card("BITPIX", Fixed("16")).Card("NAXIS", Fixed("2"))
        .Card("NAXIS1", Fixed("40")).Card("NAXIS2", Fixed("30")).Card("EXTEND", Fixed("T"))
        .Card("BZERO", Fixed("32768")).Card("BSCALE", Fixed("1")).Card("BLANK", Fixed("-32668"))
        .Card("OBJECT", "'fixture '           / a star on a texture")
        .Card("CHECKSUM", "'0000000000000000'   / HDU checksum").Card("DATASUM", "'0         '         / data unit checksum")
        .End();
    std::vector<qint16> Stored;
    for (int FileRow = 0; FileRow < Height; ++FileRow)
        for (int X = 0; X < Width; ++X) {
            // FITS stores the bottom row first, so file row 0 is Y = 29 in the picture.
            const int Y = Height - 1 - FileRow;
            const int Distance2 = (X - 20) * (X - 20) + (Y - 15) * (Y - 15);
            // At the star's centre the texture gives 335 % 11 = 5, so the sample is 95 + 5 + 3000
            // = 3100; at squared distance 9 the star still adds 300, and beyond that nothing.
            int Physical = 95 + (X * 7 + Y * 13) % 11 + (Distance2 <= 9 ? 3000 / (1 + Distance2) : 0);
            if ((X == 21 && Y == 15) || (X == 19 && Y == 16))
                Physical = 100;   // BLANK
            // BZERO is taken off for storage: physical 100 becomes -32668, exactly the BLANK
            // card's value.
            Stored.push_back(qint16(Physical - 32768));
        }
    Fits.Bytes(BigEndian(Stored)).Bytes(QByteArray(2880 - Width * Height * 2 % 2880, '\0'));
    return Fits.Build() + FitsExtensionHdus();
}

QString ErrorOf(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const QuivanError &Error) {
        return Error.Message();
    }
    return {};
}

bool ExpectStreamedCopyIsTheSavedLoad(const QString &Path, const ScratchDir &Dir)
{
    const QString Saved = Dir.File("saved.fits");
    const QString Copied = Dir.File("copied.fits");
    // Files left by an earlier call with the same folder would otherwise pass for this call's
    // output.
    QFile::remove(Saved);
    QFile::remove(Copied);
    const QString LoadError = ErrorOf([&] {
        TPictureRead Read = FitsSamples(ReadFitsFile(Path));
        PictureHolder Image;
        Image.Assign(std::move(Read.Picture), std::move(Read.Layer));
        WritePictureFile(Image, Saved);
    });
    bool Streamed = false;
    const QString CopyError = ErrorOf([&] { Streamed = CopyFitsFile(Path, Copied); });
    // A copy that throws also leaves Streamed false, but its message is then compared with the
    // load's. Only false without an error means the file was declined, and nothing is checked.
    if (!Streamed && CopyError.isEmpty())
        return false;
    EXPECT_EQ(CopyError, LoadError);
    if (LoadError.isEmpty())
        EXPECT_EQ(ReadFile(Copied), ReadFile(Saved));
    else
        EXPECT_FALSE(QFile::exists(Copied));
    return true;
}

void ExpectFileLoadsAsItsBytes(const QString &Path)
{
    LoadedFrame FromFile;
    LoadedFrame FromBytes;
    const QString FileError = ErrorOf([&] { FromFile.Frame.LoadFromFile(Path, FromFile.Image); });
    QString BytesError = ErrorOf([&] { FromBytes.Frame.LoadPicture(ReadFitsBytes(ReadFile(Path)), FromBytes.Image); });
    // Read from its file, a FITS file's refusal names it.
    const QString Unnamed = QStringLiteral("Fichier FITS incorrect : ");
    if (BytesError.startsWith(Unnamed))
        BytesError = QStringLiteral("Fichier FITS incorrect (%1) : %2").arg(QFileInfo(Path).absoluteFilePath(), BytesError.mid(Unnamed.size()));
    ASSERT_EQ(FileError, BytesError);
    if (!FileError.isEmpty())
        return;
    EXPECT_EQ(FromFile.Image.Picture(), FromBytes.Image.Picture()) << FirstDifference(FromBytes.Image.Picture(), FromFile.Image.Picture());
    const TDeepLayer &File = *FromFile.Image.Deep();
    const TDeepLayer &Bytes = *FromBytes.Image.Deep();
    ExpectSameLayer(File, Bytes);
    // ExpectSameLayer leaves the Rule out, so its fields are compared here.
    EXPECT_EQ(std::tie(File.Rule.Zero, File.Rule.Scale, File.Rule.Blank, File.Rule.Min, File.Rule.Max),
              std::tie(Bytes.Rule.Zero, Bytes.Rule.Scale, Bytes.Rule.Blank, Bytes.Rule.Min, Bytes.Rule.Max));
}

void ExpectSameLayer(const TDeepLayer &A, const TDeepLayer &B)
{
    EXPECT_EQ(std::tie(A.Width, A.Height, A.Channels), std::tie(B.Width, B.Height, B.Channels));
    // Bit for bit, NaN included.
    ASSERT_EQ(A.Samples.index(), B.Samples.index());
    // The index check above guarantees that std::get finds the same sample type in B. The
    // assertion inside the lambda leaves only the lambda, so cards, planes and extensions are
    // still compared after a size mismatch.
    std::visit(
        [&](const auto &Samples) {
            const auto &Others = std::get<std::decay_t<decltype(Samples)>>(B.Samples);
            ASSERT_EQ(Samples.size(), Others.size());
            EXPECT_EQ(std::memcmp(Samples.data(), Others.data(), Samples.size() * sizeof(Samples[0])), 0);
        },
        A.Samples);
    EXPECT_EQ(A.Cards, B.Cards);
    EXPECT_EQ(A.OtherPlanes, B.OtherPlanes);
    EXPECT_EQ(A.Extensions, B.Extensions);
}
