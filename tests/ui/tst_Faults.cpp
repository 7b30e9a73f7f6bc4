// The faults a user meets on disk: nothing on screen or in the files already there is lost.
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include "BmpFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <unistd.h>

namespace {

// The ways a write fails. A folder's permissions do not stop the superuser, so a write cut
// short by a file-size limit stands in for them everywhere; the real read-only folder is
// tried where permissions hold.
enum class Fault { ReadOnlyFolder, WriteCutShort };

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &Folder) : FFolder(Folder)
    {
        QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~ReadOnlyFolder() { QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }

private:
    QString FFolder;
};

bool PermissionsHold()
{
    return geteuid() != 0;
}

// Every file of a folder with its bytes, to see that a failure changed none and added none.
QMap<QString, QByteArray> Contents(const QString &Folder)
{
    QMap<QString, QByteArray> Files;
    for (const QString &Name : QDir(Folder).entryList(QDir::Files | QDir::Hidden))
        Files[Name] = ReadFile(QDir(Folder).filePath(Name));
    return Files;
}

// The star field with a first star already treated, so that the two working files differ.
struct TreatedSession : StarSession
{
    TreatedSession()
    {
        Drag(Form.Image1, {44, 27}, {44, 27});
        // At rest: no undo file still being written when a test brings its fault in.
        Form.Session().Finish();
    }
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void TreatmentInUnwritableFolderLosesNothing_data()
    {
        QTest::addColumn<Fault>("Kind");
        QTest::addColumn<bool>("Auto");
        QTest::newRow("read-only folder, release") << Fault::ReadOnlyFolder << false;
        QTest::newRow("read-only folder, Auto") << Fault::ReadOnlyFolder << true;
        QTest::newRow("write cut short, release") << Fault::WriteCutShort << false;
        QTest::newRow("write cut short, Auto") << Fault::WriteCutShort << true;
    }

    void TreatmentInUnwritableFolderLosesNothing()
    {
        QFETCH(Fault, Kind);
        QFETCH(bool, Auto);
        if (Kind == Fault::ReadOnlyFolder && !PermissionsHold())
            QSKIP("the superuser writes in read-only folders");
        TreatedSession S;
        S.Form.TrackBar3->setValue(1);
        const Bitmap24 Before = S.Shown();
        const auto FilesBefore = Contents(S.Dir.File("."));
        const auto Box = WatchNextBox();
        {
            std::unique_ptr<ReadOnlyFolder> Locked;
            std::unique_ptr<WritesCutShort> Cut;
            if (Kind == Fault::ReadOnlyFolder)
                Locked = std::make_unique<ReadOnlyFolder>(S.Dir.File("."));
            else
                Cut = std::make_unique<WritesCutShort>();
            if (Auto)
                QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
            else
                Drag(S.Form.Image1, {20, 10}, {50, 40});
            // The undo file is written in the background: the fault must last until it is over.
            QTRY_VERIFY(Box->Shown);
        }
        // Which file, and why: the first one the change could not write.
        const QString Why = Kind == Fault::ReadOnlyFolder ? QStringLiteral("son dossier est protégé en écriture")
                                                          : QStringLiteral("disque plein ou écriture interrompue");
        QVERIFY2(Box->Text.startsWith(QStringLiteral("Impossible de créer le fichier ") + QFileInfo(S.Dir.File(".")).absoluteFilePath()),
                 qPrintable(Box->Text));
        QVERIFY2(Box->Text.endsWith(QStringLiteral("(%1)").arg(Why)), qPrintable(Box->Text));
        // The status line does not claim the change that was taken back.
        QCOMPARE(S.Form.StatusText->text(),
                 QStringLiteral("Modification annulée : le fichier d'annulation n'a pas pu être écrit"));
        COMPARE_PICTURES(S.Shown(), Before);
        QCOMPARE(Contents(S.Dir.File(".")), FilesBefore);
    }

    // Nothing half-written, and the box says why the file could not be made.
    void SaveThatFailsLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<bool>("CutShort");
        QTest::addColumn<QString>("Why");
        QTest::newRow("name of a folder") << "folder.bmp" << false << "un dossier porte ce nom";
        QTest::newRow("folder missing") << "missing/sky.bmp" << false << "son dossier n'existe pas";
        QTest::newRow("over a file, write cut short") << "old.bmp" << true << "disque plein ou écriture interrompue";
        QTest::newRow("read-only folder") << "locked/sky.bmp" << false << "son dossier est protégé en écriture";
    }

    void SaveThatFailsLeavesNoPartialFile()
    {
        QFETCH(QString, Name);
        QFETCH(bool, CutShort);
        QFETCH(QString, Why);
        TreatedSession S;
        QDir(S.Dir.File(".")).mkdir("folder.bmp");
        QDir(S.Dir.File(".")).mkdir("locked");
        S.Dir.Write("old.bmp", "the picture saved before");
        const ReadOnlyFolder Locked(S.Dir.File("locked"));
        if (Name.startsWith("locked") && !PermissionsHold())
            QSKIP("the superuser writes in read-only folders");
        const auto FilesBefore = Contents(S.Dir.File("."));
        const auto Box = WatchNextBox();
        S.Form.Answers << QStringList{S.Dir.File(Name)};
        {
            std::unique_ptr<WritesCutShort> Cut;
            if (CutShort)
                Cut = std::make_unique<WritesCutShort>();
            QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        }
        QCOMPARE(Box->Text, QStringLiteral("Impossible de créer le fichier %1 (%2)").arg(S.Dir.File(Name), Why));
        QCOMPARE(Contents(S.Dir.File(".")), FilesBefore);
        QCOMPARE(QDir(S.Dir.File("locked")).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(S.Dir.File("folder.bmp")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An Auto long enough to show its progress while its undo file fails: the failure waits
    // for the scan's end, then its box is answered with OK and the change is taken back.
    void LongAutoWithFailedUndoFileEndsWithAnAnsweredBox()
    {
        Session S;
        std::vector<unsigned> Sky(800 * 600);
        for (std::size_t I = 0; I < Sky.size(); ++I)
            Sky[I] = (I * 7919 % 97 == 0) ? 0xF0F0F0 : 0x101010 + unsigned(I % 13) * 0x010101;
        const Bitmap24 Picture = MakePicture(800, 600, Sky);
        S.Open({S.Bmp("long.bmp", Picture)});
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(1);
        S.Form.ProgressDelayMs = 0;
        QFile::remove(S.Form.Session().UndoFile());
        QDir().mkdir(S.Form.Session().UndoFile());
        const auto Box = WatchNextBox();
        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        QTRY_VERIFY(Box->Shown);
        QCOMPARE(Box->Buttons, QStringList{"OK"});
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        COMPARE_PICTURES(S.Shown(), Picture);
        QCOMPARE(S.Form.StatusText->text(),
                 QStringLiteral("Modification annulée : le fichier d'annulation n'a pas pu être écrit"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A later run finds the undo file damaged: Undo says so and the picture on screen stays.
    void DamagedWorkingFileFromEarlierRun()
    {
        ScratchDir Dir;
        {
            ScriptedForm First{Dir.File(".")};
            First.show();
            WriteBmpFile(StarField(), Dir.File("stars.bmp"));
            First.Answers << QStringList{Dir.File("stars.bmp")};
            Choose(First.Ouvrir);
            Drag(First.Image1, {44, 27}, {44, 27});
        }
        Dir.Write("@.bmp", "garbage where a picture was");

        ScriptedForm Second{Dir.File(".")};
        Second.show();
        QTest::mouseClick(Second.Button5, Qt::LeftButton);
        const Bitmap24 Redone = Second.Image1->Picture().Picture();
        const auto Box = WatchNextBox();
        QTest::mouseClick(Second.Button1, Qt::LeftButton);
        QCOMPARE(Box->Text, QStringLiteral("Image bitmap incorrecte."));
        QVERIFY(Second.Image1->isVisible());
        COMPARE_PICTURES(Second.Image1->Picture().Picture(), Redone);
        QVERIFY(Second.Session().Document().Frame() && Second.Session().Document().Frame()->HasPixels());
    }
};

QUIVAN_UI_TEST_MAIN(TestFaults)
#include "tst_Faults.moc"
