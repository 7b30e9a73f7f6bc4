/*
 * Checks that a 16-bit picture keeps its depth through treatment, undo, closing and a new run, and
 * that a saved file gets the right name and format. The naming rules are tested directly through
 * SavedName, then through the main form with scripted dialog answers. The pictures come from
 * DeepPng, written into a scratch folder. The undo test runs two windows one after the other on
 * the same folder, so the files the first leaves at its close are the second's input.
 */
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include "SaveFilters.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// A 16-bit grey PNG with a bright middle.
QString DeepPng(const ScratchDir &Dir)
{
    QImage Image(8, 6, QImage::Format_Grayscale16);
    // The dim pixels rise by 97 a column and 31 a row, from 1000 at (0, 0) to 1834 at (7, 5).
    // Their high bytes run only from 3 to 7, so cutting them to 8 bits would leave five levels at
    // most; only 16 bits keep them apart.
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 8; ++X)
            reinterpret_cast<quint16 *>(Image.scanLine(Y))[X] = quint16(X == 4 && Y == 3 ? 60000 : 1000 + 97 * X + 31 * Y);
    Image.save(Dir.File("deep.png"), "png");
    return Dir.File("deep.png");
}

} // namespace

class DepthTest : public QObject
{
    Q_OBJECT

private slots:
    // The name written under each filter: the bitmap's as before, the others' own extension.
    void SavedNames_data()
    {
        // Filter is an index into SaveNameFilters: 0 bitmap, 1 TIFF, 2 PNG, 3 FITS. Ten more means
        // the same filter without its patterns. An empty Written means the name is refused.
        QTest::addColumn<QString>("Chosen");
        QTest::addColumn<int>("Filter");
        QTest::addColumn<QString>("Written");
        QTest::newRow("bitmap, no extension") << "a" << 0 << "a.bmp";
        QTest::newRow("bitmap, a tiff name") << "a.tif" << 0 << "a.tif";
        QTest::newRow("bitmap, a fits name") << "frame.fits" << 0 << "frame.fits";
        // An ending that names no known format is taken as part of the name, so the filter's
        // extension is added after it, as for "m31.v2" below.
        QTest::newRow("bitmap, an unknown extension") << "a.xyz" << 0 << "a.xyz.bmp";
        QTest::newRow("fits, a tiff name") << "x.tif" << 3 << "x.tif";
        QTest::newRow("bitmap, upper case kept") << "a.BMP" << 0 << "a.BMP";
        QTest::newRow("tiff, no extension") << "a" << 1 << "a.tif";
        QTest::newRow("tiff, its second extension") << "a.TIFF" << 1 << "a.TIFF";
        QTest::newRow("png, a bitmap name") << "a.bmp" << 2 << "a.bmp";
        QTest::newRow("png, a name with a dot") << "m31.v2" << 2 << "m31.v2.png";
        QTest::newRow("fits, .fts kept") << "a.fts" << 3 << "a.fts";
        QTest::newRow("fits, no extension") << "a" << 3 << "a.fit";
        QTest::newRow("png named as the dialog shows it") << "a" << 12 << "a.png";
        // Only the file's own name is searched for an extension; the ".2005" of the folder must
        // not count as one.
        QTest::newRow("bitmap, a dot only in the folder") << "photos.2005/sky" << 0 << "photos.2005/sky.bmp";
        QTest::newRow("fits, .fz kept") << "m42.fz" << 3 << "m42.fz";
        QTest::newRow("bitmap, .fits.fz kept") << "m42.fits.fz" << 0 << "m42.fits.fz";
        QTest::newRow("tiff, .FIT.FZ kept") << "m42.FIT.FZ" << 1 << "m42.FIT.FZ";
        QTest::newRow("fits, a jpeg name refused") << "s.jpg" << 3 << "";
        QTest::newRow("bitmap, a JPEG name refused") << "s.JPEG" << 0 << "";
    }
    void SavedNames()
    {
        QFETCH(QString, Chosen);
        QFETCH(int, Filter);
        QFETCH(QString, Written);
        // For 12 the filter is number 2, cut before " (": "PNG 16 bits (*.png)" becomes "PNG 16
        // bits". SavedName must know a filter in both forms.
        const QString Name = Filter < 10 ? SaveNameFilters()[Filter] : SaveNameFilters()[Filter - 10].section(" (", 0, 0);
        QCOMPARE(SavedName(Chosen, Name), Written);
    }

    void SaveFiltersInOrder()
    {
        Session S;
        TFormMain &Form = S.Form;
        QCOMPARE(Form.SaveDialog1->nameFilters(),
                 QStringList({"Image Bitmap (*.bmp)", "TIFF 16 bits (*.tif *.tiff)", "PNG 16 bits (*.png)",
                              "FITS (*.fit *.fits *.fts)"}));
        // Nothing has been opened yet, so this is the filter a new form starts with.
        QCOMPARE(SavedName("a", Form.SaveDialog1->selectedNameFilter()), QString("a.bmp"));
        // Each letter is given in both cases, so that "SKY.FITS" is listed even where patterns are
        // matched by case.
        for (const char *Pattern : {"*.[fF][iI][tT][sS]", "*.[tT][iI][fF]", "*.[pP][nN][gG]", "*.[jJ][pP][eE][gG]"})
            QVERIFY2(Form.OpenDialog1->nameFilters().first().contains(Pattern), Pattern);
    }

    // A typed name keeps the format its extension names, compressed FITS included; a format
    // only read is refused with its reason, nothing written.
    void TypedExtensionWins()
    {
        Session S;
        ScriptedForm &Form = S.Form;
        S.Open({DeepPng(S.Dir)});
        // The FITS filter would add ".fit" to a name it did not recognise; the checks for
        // "m42.fz.fit" and "s.jpg.fit" rest on this choice.
        Form.SaveDialog1->selectNameFilter(SaveNameFilters()[3]);
        Form.Answers << QStringList{S.Dir.File("m42.fz")};
        Form.Button3->click();
        QVERIFY(!QFile::exists(S.Dir.File("m42.fz.fit")));
        QFile Written(S.Dir.File("m42.fz"));
        QVERIFY(Written.open(QIODevice::ReadOnly));
        // ZIMAGE set to T marks a tile-compressed image in FITS. The spaces matter: the standard's
        // fixed format puts a logical value in column 30.
        QVERIFY(Written.readAll().contains("ZIMAGE  =                    T"));
        QCOMPARE(Form.StatusText->text().contains("FITS"), true);

        // Set before the click, as the box comes up while the click is being handled.
        const auto Box = WatchNextBox();
        Form.Answers << QStringList{S.Dir.File("s.jpg")};
        Form.Button3->click();
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Text, QString("JPEG se lit mais ne s'enregistre pas : choisissez BMP, TIFF, PNG ou FITS"));
        QVERIFY(!QFile::exists(S.Dir.File("s.jpg")));
        QVERIFY(!QFile::exists(S.Dir.File("s.jpg.fit")));
    }

    // Undo keeps the depth; the window's end writes the twins, a later run's Undo takes its
    // twin back, and a damaged twin leaves the picture at 8 bits with a word for the status line.
    void UndoKeepsTheDepth()
    {
        ScratchDir Dir;
        {
            // The inner block destroys the first window before the second opens on the same
            // folder, as a real restart would.
            ScriptedForm First{Dir.File(".")};
            First.show();
            First.Answers << QStringList{DeepPng(Dir)};
            Choose(First.Ouvrir);
            QVERIFY(First.Image1->Picture().Deep());
            // Both drags end where they start, first on a dim pixel, then on the bright one at (4,
            // 3).
            Drag(First.Image1, {1, 1}, {1, 1});
            Drag(First.Image1, {4, 3}, {4, 3});
            First.Button1->click();
            QVERIFY(First.Image1->Picture().Deep());
            // No twin is on the disk while the window is open, even after an undo; it appears only
            // after the close below.
            QVERIFY(!QFile::exists(Dir.File("@.fits")));
            // The changes are unsaved, so closing asks about them; the answer must be ready before
            // close() is called.
            const auto Question = AnswerNextBox(QStringLiteral("Non"));
            First.close();
        }
        QVERIFY(QFile::exists(Dir.File("@.fits")));
        QVERIFY(QFile::exists(Dir.File("@r.fits")));

        ScriptedForm Form{Dir.File(".")};
        Form.show();
        Form.Button1->click();
        QVERIFY(Form.Image1->Picture().Deep());
        QVERIFY(!Form.StatusText->text().startsWith("Copie"));

        // It begins like a FITS header but holds no valid value, so the twin is present yet
        // unreadable.
        Dir.Write("@r.fits", "SIMPLE  = nonsense");
        Form.Button5->click();
        QVERIFY(!Form.Image1->Picture().Deep());
        QCOMPARE(Form.StatusText->text(),
                 QString("Copie pleine profondeur absente ou différente : l'image continue en 8 bits"));

        Form.SaveDialog1->selectNameFilter(SaveNameFilters()[2]);
        Form.Answers << QStringList{Dir.File("out")};
        Form.Button3->click();
        // The PNG filter must not bring back a depth the picture has lost: after the fallback the
        // file is 8-bit grey, though its source was 16-bit.
        QCOMPARE(QImage(Dir.File("out.png")).format(), QImage::Format_Grayscale8);
    }
};

QUIVAN_UI_TEST_MAIN(DepthTest)
#include "tst_Depth.moc"
