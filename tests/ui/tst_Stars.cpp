#include "Fixtures.h"
#include "Noise.h"
#include "PictureFile.h"
#include "SaveFilters.h"
#include "PictureView.h"
#include "StatusTexts.h"
#include "UiTest.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace {

constexpr int FieldWidth = 200;
constexpr int FieldHeight = 150;
constexpr double FieldSky = 1000;

// A Gaussian star, in the picture's coordinates (rows from the top, 0 at a pixel's centre).
struct TPlanted
{
    double X, Y, Height, Sigma;
};
const TPlanted Planted[] = {
    {40.3, 30.6, 20000, 1.5}, {120.4, 80.2, 8000, 1.8}, {160.8, 120.4, 30000, 1.4},
    {70.1, 110.7, 5000, 1.6}, {150.4, 40.9, 12000, 1.5},
};
// Far from every star.
const QPoint OpenSky(100, 140);

// Noise of deviation 10 from four bytes of a hash, bounded by 35: no peak of it reaches five
// deviations, so the planted stars are all there is to find.
double NoiseAt(int X, int Y)
{
    const quint32 Hash = Mix(quint32(Y * FieldWidth + X));
    const int Sum = int(Hash & 0xFF) + int(Hash >> 8 & 0xFF) + int(Hash >> 16 & 0xFF) + int(Hash >> 24);
    return (Sum - 510) / std::sqrt(4 * 65535 / 12.0) * 10;
}

double FieldValue(int X, int Y)
{
    double Value = FieldSky + NoiseAt(X, Y);
    for (const TPlanted &Star : Planted) {
        const double R2 = (X - Star.X) * (X - Star.X) + (Y - Star.Y) * (Y - Star.Y);
        Value += Star.Height * std::exp(-R2 / (2 * Star.Sigma * Star.Sigma));
    }
    return Value;
}

// Unsigned 16-bit counts as a camera stores them, the bottom row first.
QByteArray StarFieldFits()
{
    std::vector<qint16> Stored;
    for (int Row = 0; Row < FieldHeight; ++Row)
        for (int X = 0; X < FieldWidth; ++X)
            Stored.push_back(qint16(std::lround(FieldValue(X, FieldHeight - 1 - Row)) - 32768));
    return FitsBuilder::Unsigned16(FieldWidth, FieldHeight).End().Bytes(BigEndian(Stored)).PadToBlock().Build();
}

QPoint PixelOf(const TPlanted &Star)
{
    return {int(std::lround(Star.X)), int(std::lround(Star.Y))};
}

TSettings StarsSettings(int Strength)
{
    TSettings Settings;
    Settings.Options.Target = TTarget::Stars;
    Settings.Options.Strength = Strength;
    return Settings;
}

// A document of its own given the same file and the same command: what the window must show.
struct FreshStars
{
    TDocument Document;
    TStarsDone Done;

    FreshStars(const QString &Path, const QString &Command, QPoint Press, QPoint Release, int Strength)
    {
        Document.Load(Path);
        const TSettings Settings = StarsSettings(Strength);
        Done = Document.Run(Command == "Auto" ? AutoStep(Settings) : ReleaseStep(Press, Release, Settings)).Stars;
    }
};

PictureHolder CopyOf(const PictureHolder &Picture)
{
    PictureHolder Copy;
    Copy.AssignCopyOf(Picture);
    return Copy;
}

bool SameSamples(const PictureHolder &A, const PictureHolder &B)
{
    return A.Deep() && B.Deep() && A.Deep()->Samples == B.Deep()->Samples;
}

// The star field opened from a FITS file, the target set to whole stars.
struct FieldSession : Session
{
    FieldSession()
    {
        Dir.Write("field.fits", StarFieldFits());
        Open({Path()});
        Form.TargetBox->setCurrentIndex(2);
    }

    QString Path() const { return Dir.File("field.fits"); }

    // "Auto" presses the button; "Clic" and "Rectangle" press at Press and release at Release.
    void Run(const QString &Command, QPoint Press, QPoint Release)
    {
        if (Command == "Auto")
            QTest::mouseClick(Form.Button4, Qt::LeftButton);
        else
            Drag(Form.Image1, Press, Release);
    }

    void Undo() { QTest::mouseClick(Form.Button1, Qt::LeftButton); }
    void Redo() { QTest::mouseClick(Form.Button5, Qt::LeftButton); }
};

// The colour of a pixel as the view paints it, and as the picture holds it.
QRgb OnScreen(const FieldSession &S, QPoint At)
{
    return S.Form.Image1->grab().toImage().pixel(At) | 0xFF000000u;
}

QRgb InPicture(const FieldSession &S, QPoint At)
{
    const std::uint8_t *Pixel = S.Shown().Row(At.y()) + 3 * At.x();
    return qRgb(Pixel[2], Pixel[1], Pixel[0]);
}

// What the share dialog offered before the watcher took its slider through Shares and closed it
// with OK, or Annuler.
struct ShareSeen
{
    bool Shown = false;
    int Lowest = -1, Highest = -1, Start = -1;
};

std::shared_ptr<ShareSeen> AnswerShare(const QList<int> &Shares, bool Keep)
{
    auto Seen = std::make_shared<ShareSeen>();
    WhenModal([Seen, Shares, Keep](QWidget *Window) {
        auto *Slider = Window->findChild<QSlider *>();
        auto *Buttons = Window->findChild<QDialogButtonBox *>();
        if (!Slider || !Buttons) {
            Window->close();
            return;
        }
        *Seen = {true, Slider->minimum(), Slider->maximum(), Slider->value()};
        for (const int Share : Shares)
            Slider->setValue(Share);
        for (QAbstractButton *Button : Buttons->buttons())
            if (Button->text() == (Keep ? "OK" : "Annuler"))
                QTest::mouseClick(Button, Qt::LeftButton);
    });
    return Seen;
}

PictureHolder LayerFile(const QString &Path)
{
    TPictureRead Read = ReadPictureFile(Path);
    PictureHolder Layer;
    Layer.Assign(std::move(Read.Picture), std::move(Read.Layer));
    return Layer;
}

#define COMPARE_TO_FRESH(S, Fresh)                                                                \
    do {                                                                                          \
        COMPARE_PICTURES((S).Shown(), (Fresh).Document.Picture().Picture());                      \
        QVERIFY(SameSamples((S).Form.Session().Picture(), (Fresh).Document.Picture()));          \
    } while (false)

} // namespace

class TestStars : public QObject
{
    Q_OBJECT

private slots:
    // Each entry of "Cible" says what it does; the bright one that it leaves the star, and
    // which entry takes it out.
    void TargetsSayWhatTheyDo_data()
    {
        QTest::addColumn<int>("Index");
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QStringList>("Says");
        QTest::newRow("dark") << 0 << "Pixels sombres" << QStringList{"plus sombres", "entourage"};
        QTest::newRow("bright") << 1 << "Étoiles claires"
                                << QStringList{"plus clairs", "bords", "n'est pas retirée", "Étoiles entières"};
        QTest::newRow("whole stars") << 2 << "Étoiles entières"
                                     << QStringList{"bruit du ciel local", "ajustée", "Intensité %", "à 100 %",
                                                    "plus petite", "même place", "Rayon", "centre", "Auto"};
    }

    void TargetsSayWhatTheyDo()
    {
        QFETCH(int, Index);
        QFETCH(QString, Name);
        QFETCH(QStringList, Says);
        Session S;
        QCOMPARE(S.Form.TargetBox->count(), 3);
        QCOMPARE(S.Form.TargetBox->itemText(Index), Name);
        S.Form.TargetBox->setCurrentIndex(Index);
        const QString Tip = S.Form.TargetBox->toolTip();
        QVERIFY2(Tip.startsWith(Name + " : "), qPrintable(Tip));
        for (const QString &Words : Says)
            QVERIFY2(Tip.contains(Words), qPrintable(Words + " not in: " + Tip));
    }

    // A click, a drag and Auto each make one step of the history, named as the other targets'
    // steps are, with the picture a document of its own makes of the file.
    void CommandsAreOneStepEach_data()
    {
        QTest::addColumn<QString>("Command");
        QTest::addColumn<QPoint>("Press");
        QTest::addColumn<QPoint>("Release");
        QTest::addColumn<QString>("Head");
        QTest::addColumn<QString>("Whose");
        QTest::newRow("Auto") << "Auto" << QPoint() << QPoint() << QString::fromUtf8("Auto : 5 étoiles, ") << "leur";
        QTest::newRow("click beside a star") << "Clic" << QPoint(42, 29) << QPoint(42, 29)
                                             << QString::fromUtf8("Clic : 1 étoile, ") << "sa";
        QTest::newRow("drag over three") << "Rectangle" << QPoint(100, 20) << QPoint(199, 149)
                                         << QString::fromUtf8("Rectangle : 3 étoiles, ") << "leur";
    }

    void CommandsAreOneStepEach()
    {
        QFETCH(QString, Command);
        QFETCH(QPoint, Press);
        QFETCH(QPoint, Release);
        QFETCH(QString, Head);
        QFETCH(QString, Whose);
        FieldSession S;
        const Bitmap24 Opened = S.Shown();
        S.Run(Command, Press, Release);
        const FreshStars Fresh(S.Path(), Command, Press, Release, 100);
        COMPARE_TO_FRESH(S, Fresh);
        QVERIFY(!(S.Shown() == Opened));
        // Nearly all of the light of a star measured against its fit: the noise's share stays.
        const QString Status = S.Form.StatusText->text();
        const QRegularExpressionMatch Said =
            QRegularExpression(QString::fromUtf8("^%1(\\d+) % de %2 lumière retirée$").arg(Head, Whose)).match(Status);
        QVERIFY2(Said.hasMatch() && Said.captured(1).toInt() >= 95, qPrintable(Status));
        QCOMPARE(Status, StarsText(Command, Fresh.Done.Stars, Fresh.Done.LightTaken));
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
        QCOMPARE(S.Form.UndoItem->text(), "&Annuler : " + Command);

        S.Undo();
        COMPARE_PICTURES(S.Shown(), Opened);
        S.Redo();
        COMPARE_TO_FRESH(S, Fresh);
    }

    void NothingChosenMakesNoStep()
    {
        FieldSession S;
        const Bitmap24 Opened = S.Shown();
        S.Run("Clic", OpenSky, OpenSky);
        QCOMPARE(S.Form.StatusText->text(), QString::fromUtf8("Aucune étoile trouvée ici"));
        QCOMPARE(S.Form.Session().UndoSteps(), 0);
        COMPARE_PICTURES(S.Shown(), Opened);
    }

    // Intensité moved right after a stars treatment makes it again at the new strength, in
    // the same step: the picture of a fresh treatment at that strength, the history as long,
    // Undo going back to the picture before it and Redo to the last strength tried.
    void IntensityRetakesTheLastStarsTreatment_data()
    {
        QTest::addColumn<QString>("Command");
        QTest::addColumn<QPoint>("Press");
        QTest::addColumn<QList<int>>("Strengths");
        QTest::newRow("Auto, then 40") << "Auto" << QPoint() << QList<int>{40};
        QTest::newRow("Auto, then 40, then 75") << "Auto" << QPoint() << QList<int>{40, 75};
        QTest::newRow("Auto, down and back to 100") << "Auto" << QPoint() << QList<int>{30, 100};
        QTest::newRow("click, down to 1") << "Clic" << PixelOf(Planted[2]) << QList<int>{1};
    }

    void IntensityRetakesTheLastStarsTreatment()
    {
        QFETCH(QString, Command);
        QFETCH(QPoint, Press);
        QFETCH(QList<int>, Strengths);
        FieldSession S;
        const Bitmap24 Opened = S.Shown();
        S.Run(Command, Press, Press);
        for (const int Strength : Strengths)
            S.Form.StrengthBar->setValue(Strength);
        const FreshStars Fresh(S.Path(), Command, Press, Press, Strengths.last());
        QVERIFY(Fresh.Done.Stars > 0);
        COMPARE_TO_FRESH(S, Fresh);
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
        QCOMPARE(S.Form.Session().RedoSteps(), 0);
        QCOMPARE(S.Form.StatusText->text(), StarsText(Command, Fresh.Done.Stars, Fresh.Done.LightTaken));

        S.Undo();
        COMPARE_PICTURES(S.Shown(), Opened);
        S.Redo();
        COMPARE_TO_FRESH(S, Fresh);
    }

    // Once another command has run, or with another target chosen, Intensité only waits for
    // the next treatment, and the status line says so.
    void IntensityAfterAnotherCommandChangesNothing_data()
    {
        QTest::addColumn<QString>("Between");
        QTest::newRow("Undo") << "Undo";
        QTest::newRow("Undo then Redo") << "Redo";
        QTest::newRow("a dark click") << "dark click";
        QTest::newRow("the target changed") << "target";
    }

    void IntensityAfterAnotherCommandChangesNothing()
    {
        QFETCH(QString, Between);
        FieldSession S;
        S.Run("Auto", {}, {});
        QVERIFY(S.Form.Session().TreatedStars());
        if (Between == "Undo" || Between == "Redo") {
            S.Undo();
            if (Between == "Redo")
                S.Redo();
        } else {
            S.Form.TargetBox->setCurrentIndex(0);
            if (Between == "dark click")
                S.Run("Clic", OpenSky, OpenSky);
        }
        const Bitmap24 Before = S.Shown();
        const int Steps = S.Form.Session().UndoSteps();
        S.Form.StrengthBar->setValue(50);
        COMPARE_PICTURES(S.Shown(), Before);
        QCOMPARE(S.Form.Session().UndoSteps(), Steps);
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Intensité : 50 %, pour le prochain traitement"));
    }

    // A full disk takes nothing back: the treatment stays, and Intensité makes it again.
    void FullDiskKeepsTheTreatment()
    {
        FieldSession S;
        const Bitmap24 Opened = S.Shown();
        {
            // A box would wait for an answer that never comes.
            const WritesCutShort Cut;
            S.Run("Auto", {}, {});
            const Bitmap24 Full = S.Shown();
            QVERIFY(!(Full == Opened));
            QVERIFY(S.Form.Session().TreatedStars());
            S.Form.StrengthBar->setValue(50);
            QVERIFY(!(S.Shown() == Full) && !(S.Shown() == Opened));
        }
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
        S.Undo();
        COMPARE_PICTURES(S.Shown(), Opened);
    }

    // The mask is drawn over the picture on screen only, and its stars are those of the
    // picture as it stands.
    void MaskShowsOnTheScreenOnly()
    {
        FieldSession S;
        int Bound = 0;
        for (const QAction *Action : S.Form.findChildren<QAction *>())
            Bound += Action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_M));
        QCOMPARE(Bound, 1);
        QCOMPARE(S.Form.StarMaskItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QVERIFY(S.Form.StarMaskItem->isCheckable());
        const Bitmap24 Opened = S.Shown();
        const QPoint Star = PixelOf(Planted[2]);
        QCOMPARE(OnScreen(S, Star), InPicture(S, Star));

        S.Form.StarMaskItem->trigger();
        QVERIFY(S.Form.Image1->ShowsMask());
        QVERIFY(OnScreen(S, Star) != InPicture(S, Star));
        QCOMPARE(OnScreen(S, OpenSky), InPicture(S, OpenSky));
        COMPARE_PICTURES(S.Shown(), Opened);

        // Taken out at 100 %, a star leaves the mask with the picture.
        S.Run("Clic", Star, Star);
        QVERIFY(!(S.Shown() == Opened));
        QCOMPARE(OnScreen(S, Star), InPicture(S, Star));
        QVERIFY(OnScreen(S, PixelOf(Planted[0])) != InPicture(S, PixelOf(Planted[0])));

        S.Form.StarMaskItem->trigger();
        QVERIFY(!S.Form.Image1->ShowsMask());
        QCOMPARE(OnScreen(S, PixelOf(Planted[0])), InPicture(S, PixelOf(Planted[0])));
    }

    // The readout names the star under the pointer once stars are known, from a treatment (a
    // star it treated told as what it was) or the mask; over open sky, or with no stars known,
    // it says nothing.
    void ReadoutNamesTheStarUnderThePointer_data()
    {
        QTest::addColumn<QString>("Known");
        QTest::addColumn<QPoint>("At");
        QTest::addColumn<QString>("Named");
        QTest::newRow("no stars known") << "none" << PixelOf(Planted[0]) << QString();
        QTest::newRow("after Auto") << "Auto" << PixelOf(Planted[0]) << QString::fromUtf8("étoile traitée, avant : ");
        QTest::newRow("after Auto, open sky") << "Auto" << OpenSky << QString();
        QTest::newRow("with the mask") << "mask" << PixelOf(Planted[0]) << QString::fromUtf8("étoile : ");
    }

    void ReadoutNamesTheStarUnderThePointer()
    {
        QFETCH(QString, Known);
        QFETCH(QPoint, At);
        QFETCH(QString, Named);
        FieldSession S;
        if (Known == "Auto")
            S.Run("Auto", {}, {});
        else if (Known == "mask")
            S.Form.StarMaskItem->trigger();
        // From elsewhere: a pointer that has not moved since the last window is not told.
        QTest::mouseMove(S.Form.Image1, At + QPoint(1, 1));
        QTest::mouseMove(S.Form.Image1, At);
        const QString Text = S.Form.StarLabel->text();
        if (Named.isEmpty()) {
            QCOMPARE(Text, QString());
            return;
        }
        const QRegularExpression Form(QRegularExpression::escape(Named) + QString::fromUtf8(
            "FWHM (\\d+(?:,\\d)?) px, pic \\d{1,3}(?:\u202F\\d{3})*, flux \\d{1,3}(?:\u202F\\d{3})*$"));
        const QRegularExpressionMatch Match = Form.match(Text);
        QVERIFY2(Match.hasMatch(), qPrintable(Text));
        // A Gaussian of deviation 1.5 is 3.5 pixels wide at half its height.
        const double Fwhm = Match.captured(1).replace(u',', u'.').toDouble();
        QVERIFY2(Fwhm > 2.5 && Fwhm < 4.5, qPrintable(Text));
    }

    // The catalogue goes out under the filter chosen, a name typed with either extension kept,
    // its rows counted from the bottom as the FITS file has them.
    void ExportWritesTheCatalogue_data()
    {
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<QString>("Filter");
        QTest::addColumn<QString>("Written");
        QTest::addColumn<QString>("FirstLine");
        const QString Table = "Catalogue CSV (*.csv)";
        const QString Regions = QString::fromUtf8("Régions (*.reg)");
        QTest::newRow("table") << "cat" << Table << "cat.csv" << "x,y,flux,fwhm,peak,saturated";
        QTest::newRow("regions") << "cat" << Regions << "cat.reg" << "# Region file format";
        QTest::newRow("extension typed") << "cat.reg" << Table << "cat.reg" << "# Region file format";
    }

    void ExportWritesTheCatalogue()
    {
        QFETCH(QString, Typed);
        QFETCH(QString, Filter);
        QFETCH(QString, Written);
        QFETCH(QString, FirstLine);
        FieldSession S;
        QVERIFY(S.Form.CatalogueDialog->nameFilters().contains(Filter));
        S.Form.CatalogueDialog->selectNameFilter(Filter);
        S.Form.Answers << QStringList{S.Dir.File(Typed)};
        Choose(S.Form.ExportCatalogueItem);
        const QStringList Lines = QString::fromUtf8(ReadFile(S.Dir.File(Written))).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!Lines.isEmpty() && Lines.first().startsWith(FirstLine), qPrintable(Lines.join(u'\n')));
        QCOMPARE(S.Form.StatusText->text(), QString::fromUtf8("Catalogue exporté : ") + Written);
        if (!Written.endsWith(".csv"))
            return;
        QCOMPARE(Lines.size(), 1 + int(std::size(Planted)));
        const TPlanted &Star = Planted[0];
        bool Found = false;
        for (const QString &Line : Lines.mid(1)) {
            const QStringList Fields = Line.split(u',');
            Found |= std::abs(Fields[0].toDouble() - (Star.X + 1)) < 0.2
                     && std::abs(Fields[1].toDouble() - (FieldHeight - Star.Y)) < 0.2;
        }
        QVERIFY2(Found, qPrintable(Lines.join(u'\n')));
    }

    void ExportWithoutPictureGoesToTheErrorBox()
    {
        Session S;
        S.Form.Answers << QStringList{S.Dir.File("cat.csv")};
        const auto Box = WatchNextBox();
        Choose(S.Form.ExportCatalogueItem);
        QCOMPARE(Box->Text, QString::fromUtf8("Aucune image chargée."));
        QCOMPARE(Box->Icon, QMessageBox::Critical);
        QVERIFY(!QFileInfo::exists(S.Dir.File("cat.csv")));
    }

    // After Auto, the stars go out to a layer file and come back from it as one step, at the
    // share the dialog's slider was last moved to: whole, the picture as opened; Annuler takes
    // the step back.
    void StarsGoOutAndComeBackAtTheirShare_data()
    {
        QTest::addColumn<QList<int>>("Shares");
        QTest::addColumn<bool>("Keep");
        QTest::newRow("whole") << QList<int>{} << true;
        QTest::newRow("half") << QList<int>{50} << true;
        QTest::newRow("twice, then half") << QList<int>{200, 50} << true;
        QTest::newRow("cancelled") << QList<int>{50} << false;
    }

    void StarsGoOutAndComeBackAtTheirShare()
    {
        QFETCH(QList<int>, Shares);
        QFETCH(bool, Keep);
        FieldSession S;
        const PictureHolder Opened = CopyOf(S.Form.Session().Picture());
        S.Run("Auto", {}, {});
        const PictureHolder Starless = CopyOf(S.Form.Session().Picture());
        S.Form.Answers << QStringList{S.Dir.File("couche")};
        Choose(S.Form.ExportStarsItem);
        QCOMPARE(S.Form.StatusText->text(), QString::fromUtf8("Couche d'étoiles exportée : couche.fit (FITS)"));

        S.Form.Answers << QStringList{S.Dir.File("couche.fit")};
        const auto Seen = AnswerShare(Shares, Keep);
        Choose(S.Form.AddStarsItem);
        QVERIFY(Seen->Shown);
        QCOMPARE(Seen->Lowest, 0);
        QCOMPARE(Seen->Highest, 200);
        QCOMPARE(Seen->Start, 100);
        if (!Keep) {
            COMPARE_PICTURES(S.Shown(), Starless.Picture());
            QCOMPARE(S.Form.StatusText->text(), QString::fromUtf8("Annulé : Étoiles ajoutées"));
            QCOMPARE(S.Form.Session().UndoSteps(), 1);
            return;
        }
        const int Share = Shares.isEmpty() ? 100 : Shares.last();
        FreshStars Fresh(S.Path(), "Auto", {}, {}, 100);
        Fresh.Document.Run(AddStarsStep(LayerFile(S.Dir.File("couche.fit")), Share, S.Dir.File("couche.fit")));
        COMPARE_TO_FRESH(S, Fresh);
        if (Share == 100) {
            COMPARE_PICTURES(S.Shown(), Opened.Picture());
            QVERIFY(SameSamples(S.Form.Session().Picture(), Opened));
        }
        QCOMPARE(S.Form.StatusText->text(), QString::fromUtf8("Étoiles ajoutées : %1 % de couche.fit").arg(Share));
        QCOMPARE(S.Form.Session().UndoSteps(), 2);
        QCOMPARE(S.Form.UndoItem->text(), QString::fromUtf8("&Annuler : Étoiles ajoutées"));
        S.Undo();
        COMPARE_PICTURES(S.Shown(), Starless.Picture());
        S.Redo();
        COMPARE_TO_FRESH(S, Fresh);
    }

    // A FITS picture's layer has negative samples: its dialog offers FITS alone, and another
    // format typed is refused, nothing written. Any other picture's offers the save's formats.
    void StarsLayerFormatsFollowThePicture()
    {
        FieldSession S;
        QCOMPARE(S.Form.StarsLayerDialog->nameFilters(), QStringList{"FITS (*.fit *.fits *.fts)"});
        S.Run("Auto", {}, {});
        S.Form.Answers << QStringList{S.Dir.File("couche.tif")};
        const auto Box = WatchNextBox();
        Choose(S.Form.ExportStarsItem);
        QCOMPARE(Box->Text, QString::fromUtf8("La couche d'étoiles d'une image FITS a des valeurs négatives : elle ne "
                                              "s'enregistre qu'en FITS (couche.tif)"));
        QVERIFY(!QFileInfo::exists(S.Dir.File("couche.tif")));

        StarSession Bmp;
        QCOMPARE(Bmp.Form.StarsLayerDialog->nameFilters(), SaveNameFilters());
    }

    // A layer of another size goes to the error box, with no step and no share asked.
    void LayerOfAnotherSizeIsRefused()
    {
        FieldSession S;
        S.Run("Auto", {}, {});
        const Bitmap24 Before = S.Shown();
        S.Form.Answers << QStringList{S.Bmp("small.bmp", StarField())};
        const auto Box = WatchNextBox();
        Choose(S.Form.AddStarsItem);
        QVERIFY2(Box->Text.contains(QString::fromUtf8("n'a pas la taille de l'image (200 x 150, 1 canal)")),
                 qPrintable(Box->Text));
        COMPARE_PICTURES(S.Shown(), Before);
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
        QCOMPARE(S.Form.UndoItem->text(), QString("&Annuler : Auto"));
    }

    void WholeStarsTargetSurvivesARestart()
    {
        Session S;
        S.Form.TargetBox->setCurrentIndex(2);
        QVERIFY(S.Form.close());
        ScriptedForm Next(S.Dir.File("."));
        QCOMPARE(Next.TargetBox->currentIndex(), 2);
    }

    // A band being dragged is drawn into the bytes of the picture: the mask shown in the
    // middle of a drag must not find its stars there, nor leave such a catalogue to the click
    // that follows.
    void MaskDuringADragFindsNoBand()
    {
        Session S;
        std::vector<unsigned> Colours;
        for (int Y = 0; Y < FieldHeight; ++Y)
            for (int X = 0; X < FieldWidth; ++X)
                Colours.push_back(unsigned(std::clamp(std::lround((FieldValue(X, Y) - FieldSky) / 120 + 30), 0L, 255L)) * 0x010101);
        S.Open({S.Bmp("field.bmp", MakePicture(FieldWidth, FieldHeight, Colours))});
        S.Form.TargetBox->setCurrentIndex(2);
        const QPoint Star = PixelOf(Planted[1]);
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, Star - QPoint(3, 3));
        QTest::mouseMove(S.Form.Image1, Star + QPoint(3, 3));
        S.Form.StarMaskItem->trigger();
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, Star + QPoint(3, 3));
        TDocument &Document = S.Form.Session().Document();
        QVERIFY(Document.KnownStars());
        const TStarCatalogue Expected = FindStars(Document.Picture(), Document.KnownStars()->Detect);
        QCOMPARE(Document.KnownStars()->Stars.size(), Expected.Stars.size());
        for (std::size_t K = 0; K < Expected.Stars.size(); ++K)
            QCOMPARE(Document.KnownStars()->Stars[K].Flux, Expected.Stars[K].Flux);
    }
};

QUIVAN_UI_TEST_MAIN(TestStars)
#include "tst_Stars.moc"
