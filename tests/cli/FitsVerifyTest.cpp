// What a FITS checker says of a treated file, it already said of its source: the tool adds no
// fault of its own to any file it writes.
#include "Fixtures.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The checker's errors and warnings, each with its lines of detail, in the order it gives them.
QStringList Complaints(const QString &Path)
{
    QProcess Checker;
    Checker.start(QUIVAN_FITSVERIFY, {Path});
    EXPECT_TRUE(Checker.waitForFinished(60000));
    QStringList Found;
    for (const QString &Line : QString::fromUtf8(Checker.readAllStandardOutput() + Checker.readAllStandardError()).split(u'\n')) {
        if (Line.startsWith(QStringLiteral("*** ")))
            Found << Line.trimmed();
        else if (!Found.isEmpty() && Line.startsWith(QStringLiteral("             ")))
            Found.last() += u' ' + Line.trimmed();
    }
    return Found;
}

// Treats Input by a click at Click and writes Output; false when the tool refuses the input.
bool Treated(const QString &Input, const QString &Output, const QString &Click)
{
    QProcess Tool;
    Tool.start(QUIVAN_CLI, {Input, Output, "--click", Click});
    EXPECT_TRUE(Tool.waitForFinished(60000));
    return Tool.exitCode() == 0;
}

void ExpectNothingAdded(const QString &Input, const QString &Output)
{
    QStringList Before = Complaints(Input);
    for (const QString &Complaint : Complaints(Output))
        EXPECT_TRUE(Before.removeOne(Complaint)) << Output.toStdString() << ": " << Complaint.toStdString();
}

} // namespace

TEST(FitsVerify, OurFixtureComesOutClean)
{
    ScratchDir Dir;
    Dir.Write("in.fits", FitsWithExtensions());
    ASSERT_TRUE(Treated(Dir.File("in.fits"), Dir.File("out.fits"), "20,15"));
    EXPECT_EQ(Complaints(Dir.File("out.fits")), QStringList());
}

TEST(FitsVerify, TreatedPublicFilesAddNothing)
{
    const QDir Folder(TestDataPath("fits"));
    if (!Folder.exists())
        GTEST_SKIP() << "no sample files";
    for (const QString &Name : Folder.entryList({"*.fit"}, QDir::Files)) {
        SCOPED_TRACE(Name.toStdString());
        ScratchDir Dir;
        if (Treated(Folder.filePath(Name), Dir.File("out.fits"), "5,5"))
            ExpectNothingAdded(Folder.filePath(Name), Dir.File("out.fits"));
    }
}
