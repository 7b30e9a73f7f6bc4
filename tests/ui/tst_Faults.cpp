// The faults a user meets on disk: nothing on screen or in the files already there is lost.
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include "BmpFile.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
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

// The star field with a first star treated, undone and redone, the working files written: they
// differ, and the next change is to rewrite the undo file.
struct TreatedSession : StarSession
{
    TreatedSession()
    {
        Drag(Form.Image1, {44, 27}, {44, 27});
        QTest::mouseClick(Form.Button1, Qt::LeftButton);
        QTest::mouseClick(Form.Button5, Qt::LeftButton);
        Form.Session().WriteWorkFiles();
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

    // A treatment where nothing can be written loses nothing: it stays, with its step, and
    // asks nothing. The working files, brought up to date, say which and why, and each is
    // whole or absent.
    void TreatmentInUnwritableFolderLosesNothing()
    {
        QFETCH(Fault, Kind);
        QFETCH(bool, Auto);
        if (Kind == Fault::ReadOnlyFolder && !PermissionsHold())
            QSKIP("the superuser writes in read-only folders");
        TreatedSession S;
        S.Form.TrackBar1->setValue(20);
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(2);
        const Bitmap24 Before = S.Shown();
        const auto FilesBefore = Contents(S.Dir.File("."));
        QString Failure;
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
            QVERIFY(!(S.Shown() == Before));
            QCOMPARE(S.Form.Session().UndoSteps(), 2);
            Failure = RefusalOf([&] { S.Form.Session().WriteWorkFiles(); });
        }
        const QString Why = Kind == Fault::ReadOnlyFolder ? QStringLiteral("son dossier est protégé en écriture")
                                                          : QStringLiteral("disque plein ou écriture interrompue");
        QVERIFY2(Failure.startsWith(QStringLiteral("Impossible de créer le fichier ") + QFileInfo(S.Dir.File(".")).absoluteFilePath()),
                 qPrintable(Failure));
        QVERIFY2(Failure.endsWith(QStringLiteral("(%1)").arg(Why)), qPrintable(Failure));
        const auto FilesAfter = Contents(S.Dir.File("."));
        for (auto File = FilesAfter.begin(); File != FilesAfter.end(); ++File)
            QVERIFY2(FilesBefore.value(File.key()) == File.value(), qPrintable(File.key() + " changed or half-written"));
        if (Kind == Fault::ReadOnlyFolder)
            QCOMPARE(FilesAfter, FilesBefore);
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Before);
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

    // A working file that cannot be written, brought up to date after a pause: the status
    // line says which and why, once; the next command's status takes its place, the history is
    // whole, and closing says it no more.
    void WorkFileFailureIsSaidOnce()
    {
        StarSession S;
        S.Form.WorkFilesPause->setInterval(1);
        QDir().mkdir(S.Form.Session().UndoFile());
        const QString Failure = QStringLiteral("Impossible de créer le fichier %1 (un dossier porte ce nom)")
                                    .arg(S.Form.Session().UndoFile());
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        QTRY_COMPARE(S.Form.StatusText->text(), Failure);
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
        Drag(S.Form.Image1, {25, 15}, {25, 15});
        QVERIFY(S.Form.StatusText->text().startsWith("Boîte"));
        QTest::qWait(50);
        QVERIFY(S.Form.StatusText->text().startsWith("Boîte"));
        QCOMPARE(S.Form.Session().UndoSteps(), 2);
        // What the window's end writes raises nothing more: no box at closing.
        QVERIFY_THROWS_NO_EXCEPTION(S.Form.Session().WriteWorkFiles());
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
