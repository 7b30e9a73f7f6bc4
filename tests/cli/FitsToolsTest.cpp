// The FITS files the tool writes, seen by independent FITS tools: what the checker says of a
// treated file it already said of its source, and a source compressed by the packer gives the
// same outputs as the source itself.
#include "Fixtures.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray Run(const QString &Program, const QStringList &Arguments, int *ExitCode = nullptr)
{
    QProcess Process;
    Process.start(Program, Arguments);
    EXPECT_TRUE(Process.waitForFinished(60000)) << Program.toStdString();
    if (ExitCode)
        *ExitCode = Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    return Process.readAllStandardOutput() + Process.readAllStandardError();
}

// The checker's errors and warnings, each with its lines of detail, in the order it gives them.
// Compressed: without the cards' numbers, which the compressed HDU's own cards shift.
QStringList Complaints(const QString &Path, bool Compressed = false)
{
    QStringList Found;
    for (const QString &Line : QString::fromUtf8(Run(QUIVAN_FITSVERIFY, {Path})).split(u'\n')) {
        if (Line.startsWith(QStringLiteral("*** ")))
            Found << Line.trimmed();
        else if (!Found.isEmpty() && Line.startsWith(QStringLiteral("             ")))
            Found.last() += u' ' + Line.trimmed();
    }
    if (Compressed)
        Found.replaceInStrings(QRegularExpression(QStringLiteral("#[0-9]+")), QStringLiteral("#"));
    return Found;
}

// Input treated by Steps into Output; false when the tool refuses the input.
bool Treated(const QString &Input, const QString &Output, const QStringList &Steps)
{
    int Exit = 0;
    Run(QUIVAN_CLI, QStringList{Input, Output} + Steps, &Exit);
    return Exit == 0;
}

// A copy of Source compressed by the packer, without loss and with the other HDUs as they are;
// empty when the packer refuses it.
QString Packed(const QString &Source, const ScratchDir &Dir)
{
    const bool Reals = ReadFile(Source).left(2880).contains("BITPIX  =                  -");
    const QString Copy = Dir.File("packed.fits.fz");
    int Exit = 0;
    Run(QUIVAN_FPACK, (Reals ? QStringList{"-g", "-q", "0"} : QStringList{}) + QStringList{"-C", "-O", Copy, Source}, &Exit);
    return Exit == 0 && QFile::exists(Copy) ? Copy : QString();
}

void ExpectNothingAdded(const QStringList &Before, const QStringList &After, const QString &Output)
{
    QStringList Left = Before;
    for (const QString &Complaint : After)
        EXPECT_TRUE(Left.removeOne(Complaint)) << Output.toStdString() << ": " << Complaint.toStdString();
}

// The fixture, then every public FITS file.
QStringList Sources(const ScratchDir &Dir)
{
    Dir.Write("fixture.fits", FitsWithExtensions());
    QStringList Paths{Dir.File("fixture.fits")};
    const QDir Folder(TestDataPath("fits"));
    if (Folder.exists())
        for (const QString &Name : Folder.entryList({"*.fit"}, QDir::Files))
            Paths << Folder.filePath(Name);
    return Paths;
}

} // namespace

TEST(FitsTools, OurFixtureComesOutClean)
{
    ScratchDir Dir;
    Dir.Write("in.fits", FitsWithExtensions());
    for (const char *Output : {"out.fits", "out.fits.fz"}) {
        SCOPED_TRACE(Output);
        ASSERT_TRUE(Treated(Dir.File("in.fits"), Dir.File(Output), {"--click", "20,15"}));
        EXPECT_EQ(Complaints(Dir.File(Output)), QStringList());
    }
}

TEST(FitsTools, TreatedFilesAddNothingTheCheckerDidNotSayOfTheSource)
{
    const ScratchDir Sources_;
    for (const QString &Source : Sources(Sources_)) {
        SCOPED_TRACE(Source.toStdString());
        ScratchDir Dir;
        if (!Treated(Source, Dir.File("out.fits"), {"--click", "5,5"}))
            continue;
        ExpectNothingAdded(Complaints(Source), Complaints(Dir.File("out.fits")), Dir.File("out.fits"));
        // A compressed output against the source compressed by the packer, whose compressed
        // HDU has the same cards to say things of.
        ASSERT_TRUE(Treated(Source, Dir.File("out.fits.fz"), {"--click", "5,5"}));
        const QString Reference = Packed(Source, Dir);
        ExpectNothingAdded(Complaints(Reference.isEmpty() ? Source : Reference, true),
                           Complaints(Dir.File("out.fits.fz"), true), Dir.File("out.fits.fz"));
    }
}

TEST(FitsTools, PackedCopiesGiveTheSameOutputs)
{
    const ScratchDir Sources_;
    int Compared = 0;
    for (const QString &Source : Sources(Sources_)) {
        SCOPED_TRACE(Source.toStdString());
        ScratchDir Dir;
        const QString Copy = Packed(Source, Dir);
        if (Copy.isEmpty())
            continue;
        for (const QStringList &Steps : {QStringList{}, QStringList{"--auto"}, QStringList{"--click", "5,5"}}) {
            SCOPED_TRACE(Steps.join(u' ').toStdString());
            // A plain file's images past the primary are not read; the packer compresses them,
            // and the first compressed image is: only what the plain file gives is compared.
            if (!Treated(Source, Dir.File("plain.fits"), Steps))
                continue;
            ASSERT_TRUE(Treated(Copy, Dir.File("copy.fits"), Steps));
            const QByteArray Plain = ReadFile(Dir.File("plain.fits"));
            const QByteArray FromCopy = ReadFile(Dir.File("copy.fits"));
            // The packer compresses image extensions too, which then go out as the copy has
            // them: there only the image's HDU is compared.
            if (ReadFile(Source).contains("XTENSION= 'IMAGE   '")) {
                const qsizetype PrimaryEnd = Plain.size() - FitsExtensionHdus().size();
                EXPECT_EQ(FromCopy.left(PrimaryEnd), Plain.left(PrimaryEnd));
            } else {
                EXPECT_EQ(FromCopy, Plain);
            }
            ++Compared;
        }
    }
    EXPECT_GE(Compared, 3);
}
